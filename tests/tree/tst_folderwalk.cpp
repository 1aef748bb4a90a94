/*
 * Runs BrowseOutlook, which links with a set of stores, walks their folders into the tree, and
 * reports counts on the status line and errors in message boxes. Most tests set up stores in
 * memory, with failures placed on single folders, then run the walk and compare keys, messages and
 * totals. Much depends on where an error strikes: it can cost one folder's count, one branch, the
 * remaining stores or the success of the whole run. Two tests read stores from disk instead.
 */
#include "TreeFixture.h"

#include "outlook/modOutlook.h"
#include "sources/OpenStores.h"
#include "sources/pimdir/PimDir.h"
#include "support/MemorySource.h"
#include "support/RecordingStatus.h"
#include "support/ScriptedUi.h"
#include "tree/FolderWalk.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tw;
using namespace tw::test;
using memory::MemoryApplication;
using memory::MemoryFolder;

namespace {

// One walk with all it needs. The context is bound to the four members before it, so what the walk
// does can be read back from them afterwards.
struct Walk {
    std::shared_ptr<MemoryApplication> app = std::make_shared<MemoryApplication>();
    FolderTree tree;
    ProgramState state;
    RecordingStatus status;
    ScriptedUi ui;
    TreeContext ctx{tree, state, status, ui};

    // Hands out the prepared application as the link, so stores and failures must be set up before
    // the call. The result can be true although errors were shown: an error below the stores does
    // not make the run fail.
    bool Run()
    {
        return BrowseOutlook(ctx, [this] { return app; });
    }
    QStringList Keys() const
    {
        QStringList keys;
        for (int i = 1; i <= tree.Count(); ++i)
            keys << tree.Node(i).Key();
        return keys;
    }
};

void AddItems(MemoryFolder& folder, int count)
{
    for (int i = 0; i < count; ++i)
        folder.AddItem("MailItem");
}

const QString kWalkError = QStringLiteral("Error in reading Outlook folder:\r\n");

// QVERIFY2 leaves only this helper when the file cannot be opened: the failure is recorded, but
// the calling test goes on. The file is closed on return, so its data is on disk before a store is
// opened over it.
void WriteFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(data);
}

// A Maildir at the path with `mails` mails in cur/.
void MakeMaildir(const QString& path, int mails)
{
    // A Maildir consists of these three directories, so they are made even when there are no
    // mails.
    for (const char* sub : {"/cur", "/new", "/tmp"})
        QDir().mkpath(path + QLatin1String(sub));
    // The number keeps the file names apart. The ending ":2,S" is the Maildir mark of a mail that
    // has been seen.
    for (int i = 0; i < mails; ++i)
        WriteFile(path + QStringLiteral("/cur/%1.M1P1.host:2,S").arg(i), "Subject: m\n\nbody\n");
}

}  // namespace

class TestFolderWalk : public QObject {
    Q_OBJECT

private slots:
    // No stores is a success with zero counts, not an error. The old node has to go, because the
    // link itself was made.
    void noStores()
    {
        Walk w;
        w.ui.ExpectNoMessages();
        w.tree.AddFolder(QStringLiteral("\\Old"), QStringLiteral("TODAY"), true);
        QVERIFY(w.Run());
        QCOMPARE(w.tree.Count(), 0);
        QCOMPARE(w.status.calls.back().action, QStringLiteral("MS Outlook browsed: 0 folders / 0 items"));
        QCOMPARE(w.status.calls.back().percent, std::optional<double>(100));
    }

    void statusesAndCounts()
    {
        Walk w;
        w.ui.ExpectNoMessages();
        auto& a = w.app->AddStore("A");
        AddItems(a, 1);
        AddItems(a.AddFolder("Inbox"), 2);
        auto& b = w.app->AddStore("B");
        AddItems(b.AddFolder("Calendar", ItemKind::Appointment), 4);
        QVERIFY(w.Run());
        QCOMPARE(w.state.TotalFolders, 4);  // store nodes count too
        QCOMPARE(w.state.TotalItems, 7);

        // Each call becomes "action@percent", with "-" where the call gave no percentage.
        QStringList seen;
        for (const auto& call : w.status.calls)
            seen << call.action + u'@' +
                        (call.percent ? QString::number(*call.percent) : QStringLiteral("-"));
        // The percentage moves once per store: 50 at the first of two, 100 at the second. The item
        // count runs on over the stores: 1 in A itself, 3 with its Inbox, still 3 after the empty
        // B, and 7 with the Calendar. The calls between stores give no percentage.
        QCOMPARE(seen, (QStringList{
                           QStringLiteral("Linking with MS Outlook...@10"),
                           QStringLiteral("Linked with MS Outlook.@25"),
                           QStringLiteral("Browsing through MS Outlook...@1"),
                           QStringLiteral("Browsing MS Outlook: 0 items@50"),
                           QStringLiteral("Browsing MS Outlook: 1 items@-"),
                           QStringLiteral("Browsing MS Outlook: 3 items@-"),
                           QStringLiteral("Browsing MS Outlook: 3 items@100"),
                           QStringLiteral("Browsing MS Outlook: 3 items@-"),
                           QStringLiteral("Browsing MS Outlook: 7 items@-"),
                           QStringLiteral("MS Outlook browsed: 4 folders / 7 items@100"),
                       }));
        // Store nodes get the today image, folders that of their kind, and no node comes out of
        // the walk checked.
        QCOMPARE(Nodes(w.tree), (QStringList{QStringLiteral("\\A|A|today|0"),
                                             QStringLiteral("\\A\\Inbox|Inbox|mail|0"),
                                             QStringLiteral("\\B|B|today|0"),
                                             QStringLiteral("\\B\\Calendar|Calendar|appointment|0")}));
    }

    void firstNodeExpandedAndShown()
    {
        Walk w;
        w.app->AddStore("A").AddFolder("Inbox");
        QSignalSpy expanded(&w.tree, &FolderTree::ExpandedChanged);
        QSignalSpy shown(&w.tree, &FolderTree::EnsureVisibleRequested);
        QVERIFY(w.Run());
        QVERIFY(w.tree.Node(1).Expanded());
        QVERIFY(!w.tree.Node(2).Expanded());
        // One signal for the whole walk: the first store is opened, and no folder below it.
        QCOMPARE(expanded.count(), 1);
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.at(0).at(0).value<QModelIndex>(), w.tree.IndexOf(w.tree.Node(1)));
    }

    // A folder is left out for its name, compared without regard to case, or for its kind. The
    // kind is held as an int so that a row can also carry a bare number.
    void leftOut_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type");
        QTest::newRow("deleted items") << QStringLiteral("Deleted Items") << int(ItemKind::Mail);
        QTest::newRow("DELETED ITEMS") << QStringLiteral("DELETED ITEMS") << int(ItemKind::Mail);
        QTest::newRow("deleted items, note kind") << QStringLiteral("deleted ITEMS") << int(ItemKind::Note);
        QTest::newRow("post") << QStringLiteral("Board") << int(ItemKind::Post);
        QTest::newRow("type without a name") << QStringLiteral("Odd") << 9;
    }
    void leftOut()
    {
        QFETCH(QString, name);
        QFETCH(int, type);
        Walk w;
        auto& s = w.app->AddStore("S");
        s.AddFolder("Before");
        auto& out = s.AddFolder(name, static_cast<ItemKind>(type));
        AddItems(out, 5);
        // This folder would be kept elsewhere. With it the test shows that the walk does not go
        // below a folder it leaves out.
        AddItems(out.AddFolder("Below", ItemKind::Mail), 2);
        s.AddFolder("After");
        QVERIFY(w.Run());
        QCOMPARE(w.Keys(), (QStringList{QStringLiteral("\\S"), QStringLiteral("\\S\\Before"),
                                        QStringLiteral("\\S\\After")}));
        // S, Before and After. The 5 and 2 items of the skipped branch must not reach the totals
        // either.
        QCOMPARE(w.state.TotalFolders, 3);
        QCOMPARE(w.state.TotalItems, 0);
    }

    // The name that leaves out a folder does not leave out a store. The kind does: the Post store
    // is missing together with its folder, while the Note store is kept.
    void storesOfEveryNameButNotEveryKind()
    {
        Walk w;
        w.app->AddStore("Deleted Items");
        w.app->AddStore("Public", ItemKind::Post).AddFolder("Inside");
        w.app->AddStore("Notes", ItemKind::Note);
        QVERIFY(w.Run());
        QCOMPARE(w.Keys(), (QStringList{QStringLiteral("\\Deleted Items"), QStringLiteral("\\Notes")}));
    }

    void twoStoresWithOneName()
    {
        Walk w;
        w.app->AddStore("Mine").AddFolder("Inbox");
        w.app->AddStore("Mine").AddFolder("Other");
        w.app->AddStore("Later");
        QVERIFY(!w.Run());
        // The second store would need the key \Mine again, and that ends the run: its folder Other
        // and the store Later are never reached, while what was added before stays in the tree.
        QCOMPARE(w.Keys(), (QStringList{QStringLiteral("\\Mine"), QStringLiteral("\\Mine\\Inbox")}));
        QCOMPARE(w.ui.Messages().size(), size_t(1));
        QVERIFY(w.ui.Messages()[0].text.startsWith(kWalkError));
        QVERIFY(w.ui.Messages()[0].text.contains(QStringLiteral("\\Mine")));
        QCOMPARE(w.ui.Messages()[0].icon, MsgIcon::Critical);
        QCOMPARE(w.ui.Messages()[0].title, QStringLiteral("Error"));
        // A run that fails must not end with the summary of a finished one.
        QVERIFY(!w.status.LastAction().startsWith(QStringLiteral("MS Outlook browsed")));
    }

    // S > A > (A1, B > C, A2), D > D1, and a second store T. B cannot list its subfolders.
    void errorDeepEndsOnlyItsBranch()
    {
        Walk w;
        auto& s = w.app->AddStore("S");
        auto& a = s.AddFolder("A");
        a.AddFolder("A1");
        auto& b = a.AddFolder("B");
        b.AddFolder("C");
        b.Fail(memory::Op::FoldersCount, "The folder is offline.");
        a.AddFolder("A2");
        s.AddFolder("D").AddFolder("D1");
        w.app->AddStore("T");
        QVERIFY(w.Run());
        // B has its node because that is made before its subfolders are asked for. The error then
        // also ends the loop over the subfolders of A, so A2 is missing as well as C. One level
        // higher the walk goes on with D.
        QCOMPARE(w.Keys(), (QStringList{QStringLiteral("\\S"), QStringLiteral("\\S\\A"),
                                        QStringLiteral("\\S\\A\\A1"), QStringLiteral("\\S\\A\\B"),
                                        QStringLiteral("\\S\\D"), QStringLiteral("\\S\\D\\D1"),
                                        QStringLiteral("\\T")}));
        // One message only: the levels above do not report the error again.
        QCOMPARE(w.ui.MessageTexts(), QStringList{kWalkError + QStringLiteral("The folder is offline.")});
        QCOMPARE(w.state.TotalFolders, 7);
        QCOMPARE(w.status.LastAction(), QStringLiteral("MS Outlook browsed: 7 folders / 0 items"));
    }

    // A folder whose items cannot be counted costs only itself: it stays in the tree with the
    // error shown, and its subfolders and later siblings are walked.
    void uncountableFolderCostsOnlyItself()
    {
        Walk w;
        auto& s = w.app->AddStore("S");
        auto& a = s.AddFolder("A");
        a.AddFolder("A1").AddItem("MailItem");
        a.Fail(memory::Op::ItemsCount, "The address book is damaged.");
        s.AddFolder("B").AddItem("MailItem");
        w.app->AddStore("T");
        QVERIFY(w.Run());
        QCOMPARE(w.Keys(), (QStringList{QStringLiteral("\\S"), QStringLiteral("\\S\\A"), QStringLiteral("\\S\\A\\A1"),
                                        QStringLiteral("\\S\\B"), QStringLiteral("\\T")}));
        QCOMPARE(w.ui.MessageTexts(), QStringList{kWalkError + QStringLiteral("The address book is damaged.")});
        // A is among the five folders but adds no items; the two come from A1 and B.
        QCOMPARE(w.status.LastAction(), QStringLiteral("MS Outlook browsed: 5 folders / 2 items"));
    }

    // An error in the subfolders of a store ends that store's walk and the remaining stores.
    void errorBelowStoreEndsTheStoreLoop()
    {
        Walk w;
        auto& s = w.app->AddStore("S");
        s.AddFolder("A");
        s.AddFolder("B").Fail(memory::Op::Name, "No name");
        s.AddFolder("C");
        w.app->AddStore("T");
        QVERIFY(w.Run());
        // The name of B is read in the loop over the subfolders of S. As in the deeper case, the
        // loop one level above ends as well, and here that is the loop over the stores, so T is
        // missing along with B and C.
        QCOMPARE(w.Keys(), (QStringList{QStringLiteral("\\S"), QStringLiteral("\\S\\A")}));
        QCOMPARE(w.ui.MessageTexts(), QStringList{kWalkError + QStringLiteral("No name")});
        QCOMPARE(w.status.LastAction(), QStringLiteral("MS Outlook browsed: 2 folders / 0 items"));
    }

    // The same failed count that costs a folder nothing but its number ends the run when it
    // strikes a store. T keeps its node, which is made before the count, and U is not reached.
    void errorAtStoreLevel()
    {
        Walk w;
        w.app->AddStore("S").AddFolder("A");
        w.app->AddStore("T").Fail(memory::Op::ItemsCount, "Store offline");
        w.app->AddStore("U");
        QVERIFY(!w.Run());
        QCOMPARE(w.Keys(), (QStringList{QStringLiteral("\\S"), QStringLiteral("\\S\\A"),
                                        QStringLiteral("\\T")}));
        QCOMPARE(w.ui.MessageTexts(), QStringList{kWalkError + QStringLiteral("Store offline")});
    }

    // A null application stands for a link that failed. The walk has to notice it before it clears
    // the tree, so that the user keeps the folders of the last good run.
    void failedLinkKeepsTheTree()
    {
        Walk w;
        w.ui.ExpectNoMessages();
        w.tree.AddFolder(QStringLiteral("\\Old\\Inbox"), QStringLiteral("MAIL"), true);
        QVERIFY(!BrowseOutlook(w.ctx, [] { return std::shared_ptr<outlook::Application>(); }));
        QCOMPARE(w.Keys(), (QStringList{QStringLiteral("\\Old"), QStringLiteral("\\Old\\Inbox")}));
        QCOMPARE(w.state.TotalFolders, 0);
    }

    void sampleStore()
    {
        Walk w;
        w.ui.ExpectNoMessages();
        // The macro has to be a string literal, since QStringLiteral takes nothing else.
        QVERIFY(BrowseOutlook(w.ctx, [] {
            return pimdir::OpenPimDirStores({QStringLiteral(TIDEWELL_SAMPLE_STORE)});
        }));
        const QString s = QStringLiteral("\\Personal Folders");
        QCOMPARE(Nodes(w.tree),
                 (QStringList{s + QStringLiteral("|Personal Folders|today|0"),
                              s + QStringLiteral("\\Calendar|Calendar|appointment|0"),
                              s + QStringLiteral("\\Contacts|Contacts|contact|0"),
                              s + QStringLiteral("\\Harbour List|Harbour List|mail|0"),
                              s + QStringLiteral("\\Inbox|Inbox|mail|0"),
                              s + QStringLiteral("\\Journal|Journal|journal|0"),
                              s + QStringLiteral("\\Notes|Notes|note|0"),
                              s + QStringLiteral("\\Sent Items|Sent Items|mail|0"),
                              s + QStringLiteral("\\Tasks|Tasks|task|0")}));
        // The nine are the eight folders and the store node itself.
        QCOMPARE(w.status.LastAction(), QStringLiteral("MS Outlook browsed: 9 folders / 28 items"));
    }

    // Names that the file system allows but a folder path cannot tell apart: each folder still
    // gets a node of its own, and its path finds it again with its own items.
    void storeNamesThatCollideEachGetAPath()
    {
        QTemporaryDir root;
        const QString a = root.filePath(QStringLiteral("a"));
        MakeMaildir(a, 0);
        // The line break at the end is not part of the name: the store becomes \Mail.
        WriteFile(a + QStringLiteral("/displayname"), "Mail\n");
        MakeMaildir(a + QStringLiteral("/Sent"), 1);      // a plain Sent folder ...
        MakeMaildir(a + QStringLiteral("/.Sent"), 2);     // ... beside the Maildir++ one
        MakeMaildir(a + QStringLiteral("/Back\\Slash"), 3);
        // Maildir++ writes levels into one directory name with dots between, so this is After
        // below Back\Slash. That parent has no directory of its own and appears as an empty folder
        // beside the plain one of the same name.
        MakeMaildir(a + QStringLiteral("/.Back\\Slash.After"), 1);
        const QString b = root.filePath(QStringLiteral("b/Mail"));  // named by its directory
        // Names that differ only in case count as equal, so one of the two needs a suffix. The
        // file system has to keep them apart for this.
        WriteFile(b + QStringLiteral("/Notes/one.txt"), "one");
        WriteFile(b + QStringLiteral("/NOTES/two.txt"), "two");
        WriteFile(b + QStringLiteral("/NOTES/three.txt"), "three");
        const QString c = root.filePath(QStringLiteral("c"));
        WriteFile(c + QStringLiteral("/displayname"), "Work\\Home\n");
        WriteFile(c + QStringLiteral("/Tasks/t.txt"), "task");

        Walk w;
        w.ui.ExpectNoMessages();
        QVERIFY(BrowseOutlook(w.ctx, [&] { return outlook::OpenStores({a, b, c}); }));
        const QStringList keys = w.Keys();
        // A backslash separates the parts of a path, so one within a name becomes a slash. The
        // later of two equal names gets " (2)", among stores as among the folders of one parent;
        // After therefore sits below "Back/Slash (2)", its own parent.
        QCOMPARE(keys, (QStringList{QStringLiteral("\\Mail"), QStringLiteral("\\Mail\\Back/Slash"),
                                    QStringLiteral("\\Mail\\Back/Slash (2)"),
                                    QStringLiteral("\\Mail\\Back/Slash (2)\\After"), QStringLiteral("\\Mail\\Sent"),
                                    QStringLiteral("\\Mail\\Sent (2)"), QStringLiteral("\\Mail (2)"),
                                    QStringLiteral("\\Mail (2)\\NOTES"), QStringLiteral("\\Mail (2)\\Notes (2)"),
                                    QStringLiteral("\\Work/Home"), QStringLiteral("\\Work/Home\\Tasks")}));

        // One count for each key, in the same order. They prove which folder a path leads to:
        // \Mail\Sent must have the 1 mail of the plain folder, \Mail\Sent (2) the 2 of the other.
        const QList<int> counts{0, 3, 0, 1, 1, 2, 0, 2, 1, 0, 1};
        for (int i = 0; i < keys.size(); ++i) {
            // Goes the way back from path to folder, over the link that the walk left in the
            // state.
            const auto folder = GetFolderByPath(w.state, w.ui, keys.at(i));
            QVERIFY2(folder, qPrintable(keys.at(i)));
            QCOMPARE(folder->GetItems()->Count(), counts.at(i));
        }
    }

    void yieldsAfterEverySubfolder()
    {
        Walk w;
        auto& s = w.app->AddStore("S");
        s.AddFolder("A").AddFolder("B");
        s.AddFolder("C");
        QVERIFY(w.Run());
        // One pass each for A, B and C, and none for the store node.
        QCOMPARE(w.ui.EventPasses(), 3);
    }
};

QTEST_MAIN(TestFolderWalk)
#include "tst_folderwalk.moc"
