// The two rebuilds of the folder tree and the profile selection sequence, on the memory source
// and a real settings file. The window is a host that records what it is asked to do.

#include "TreeFixture.h"

#include "settings/Keys.h"
#include "settings/ProfileRecords.h"
#include "settings/SettingsStore.h"
#include "support/MemorySource.h"
#include "support/RecordingStatus.h"
#include "support/ScriptedUi.h"
#include "tree/Relink.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tw;
using namespace tw::test;

namespace {

// Notes each call from the rebuild code in calls, in order, so a test can compare the whole
// sequence with one list. SetBusyPointer records nothing, so pointer changes never show up in an
// expected sequence.
class RecordingHost final : public RelinkHost {
public:
    void LockMainWindow() override { calls << QStringLiteral("lock"); }
    void UnlockMainWindow() override { calls << QStringLiteral("unlock"); }
    bool AutoRefreshChecked() const override { return autoRefresh; }
    void ReadProfileOptions() override { calls << QStringLiteral("options"); }
    void UnloadSplash() override { calls << QStringLiteral("splash"); }
    void BringToFront() override { calls << QStringLiteral("front"); }
    void ShowCheckedTotals(const QString& folders, const QString& items) override
    {
        // Joins both figures into one entry: folders "1" and items "2" give "totals 1/2".
        calls << QStringLiteral("totals ") + folders + QLatin1Char('/') + items;
    }
    void SetBusyPointer(bool) override {}

    QStringList calls;
    // Returned by AutoRefreshChecked. The tests that leave it false expect "totals ?/?", those
    // that set it true expect real figures.
    bool autoRefresh = false;
};

// The data source: store "S" with Inbox (2 mails) and Calendar (1 appointment).
std::shared_ptr<memory::MemoryApplication> Source()
{
    auto app = std::make_shared<memory::MemoryApplication>();
    // With only Inbox checked the totals are one folder and two items, the "totals 1/2" expected
    // below. A full walk gives three nodes: the store, Inbox and Calendar.
    auto& s = app->AddStore("S");
    auto& inbox = s.AddFolder("Inbox");
    inbox.AddItem("MailItem");
    inbox.AddItem("MailItem");
    s.AddFolder("Calendar", ItemKind::Appointment).AddItem("AppointmentItem");
    return app;
}

}  // namespace

// Drives ReLinkPrevious, ReLink and ProfileSelected through contexts built over the members below.
// The contexts refer to those members rather than own them, so they are declared last and
// destroyed first. Each slot sets up the stored profile, the tree and the source, makes one or two
// calls, then compares the tree, the recorded host calls and the status.
class TestRelink : public QObject {
    Q_OBJECT

private:
    // Declared before store_, so it is destroyed after it and the directory outlives the store
    // that has its file there.
    QTemporaryDir dir_;
    // Numbers the settings files. Qt Test runs init before each data row as well as each plain
    // test, so the first run uses s1.db, the second s2.db, and no row sees entries stored by
    // another.
    int run_ = 0;
    std::unique_ptr<SettingsStore> store_;
    FolderTree tree_;
    ProgramState state_;
    RecordingStatus status_;
    std::unique_ptr<ScriptedUi> ui_;
    RecordingHost host_;
    std::shared_ptr<memory::MemoryApplication> source_;
    // Reads source_ when it is called, not when init builds the context, so a test can still take
    // the source away afterwards, as reLinkWithoutSource does.
    ApplicationFactory factory_ = [this] { return source_; };
    std::unique_ptr<TreeContext> treeCtx_;
    std::unique_ptr<RelinkContext> ctx_;

    // Writes one entry of the profile "Work". The section name must stay in step with the
    // CurrentProfile set in init, or the rebuilds find nothing of what a test stored.
    void Store(const QString& key, const QString& value)
    {
        store_->WriteSetting(QStringLiteral("Profile_Work"), key, value);
    }

private slots:
    void init()
    {
        store_ = std::make_unique<SettingsStore>(dir_.filePath(QStringLiteral("s%1.db").arg(++run_)));
        ui_ = std::make_unique<ScriptedUi>();
        // The contexts are built after the new store and user interface, because they refer to
        // those objects. Contexts kept from the previous run would point at destroyed ones.
        treeCtx_ = std::make_unique<TreeContext>(TreeContext{tree_, state_, status_, *ui_});
        ctx_ = std::make_unique<RelinkContext>(RelinkContext{*treeCtx_, host_, *store_, factory_});
        tree_.Clear();
        // Assigned in place, so the reference held by the tree context stays good. It also drops
        // any link to the source left by the previous test.
        state_ = ProgramState();
        state_.CurrentProfile = QStringLiteral("Work");
        status_.calls.clear();
        host_.calls.clear();
        host_.autoRefresh = false;
        source_ = Source();
    }

    // Only the stored folders and their ancestors; the types are taken exactly as written. An
    // ancestor is checked only by its own entry: a whole store never comes out checked because
    // one of its folders was.
    void reLinkPreviousFromStoredFolders_data()
    {
        QTest::addColumn<QStringList>("stored");  // key=value, in this order
        // The image follows the node's kind. AddFolder gives its kind to every node on the path,
        // so a store shows the type of the last stored entry that passed through it.
        QTest::addColumn<QStringList>("nodes");   // key|text|image|checked
        QTest::addColumn<QStringList>("blue");
        QTest::newRow("one folder: its store partly checked, with its image")
            << QStringList{QStringLiteral("\\S\\A=True"), QStringLiteral("\\S\\A_ITEMTYPE=MAIL")}
            << QStringList{QStringLiteral("\\S|S|mail|0"), QStringLiteral("\\S\\A|A|mail|1")}
            << QStringList{QStringLiteral("\\S")};
        QTest::newRow("a deep folder: every ancestor partly checked")
            << QStringList{QStringLiteral("\\S\\A\\B=True"), QStringLiteral("\\S\\A\\B_ITEMTYPE=NOTE")}
            << QStringList{QStringLiteral("\\S|S|note|0"), QStringLiteral("\\S\\A|A|note|0"),
                           QStringLiteral("\\S\\A\\B|B|note|1")}
            << QStringList{QStringLiteral("\\S"), QStringLiteral("\\S\\A")};
        // The image ends as mail although the store was stored as TODAY, because its folder comes
        // later and passes through it. The store is blue even though it is checked: the colour
        // speaks only of what lies below.
        QTest::newRow("the store stored before its folder keeps its own check")
            << QStringList{QStringLiteral("\\S=True"), QStringLiteral("\\S_ITEMTYPE=TODAY"),
                           QStringLiteral("\\S\\A=True"), QStringLiteral("\\S\\A_ITEMTYPE=MAIL")}
            << QStringList{QStringLiteral("\\S|S|mail|1"), QStringLiteral("\\S\\A|A|mail|1")}
            << QStringList{QStringLiteral("\\S")};
        // The reverse order: the store's own entry is now the last to touch it, so its image is
        // today. It is unchecked but still blue, as A below it is checked.
        QTest::newRow("the store stored after its folder decides for itself")
            << QStringList{QStringLiteral("\\S\\A=True"), QStringLiteral("\\S\\A_ITEMTYPE=MAIL"),
                           QStringLiteral("\\S=False"), QStringLiteral("\\S_ITEMTYPE=TODAY")}
            << QStringList{QStringLiteral("\\S|S|today|0"), QStringLiteral("\\S\\A|A|mail|1")}
            << QStringList{QStringLiteral("\\S")};
        // AddFolder itself upper-cases the type it is given, so "mail" has to be dropped before it
        // gets that far. Only C passes, and the store is created on C's path with the contact
        // image.
        QTest::newRow("POST, lower case and missing types are left out")
            << QStringList{QStringLiteral("\\S\\P=True"), QStringLiteral("\\S\\P_ITEMTYPE=POST"),
                           QStringLiteral("\\S\\L=True"), QStringLiteral("\\S\\L_ITEMTYPE=mail"),
                           QStringLiteral("\\S\\M=True"), QStringLiteral("\\S\\C=True"),
                           QStringLiteral("\\S\\C_ITEMTYPE=CONTACT")}
            << QStringList{QStringLiteral("\\S|S|contact|0"), QStringLiteral("\\S\\C|C|contact|1")}
            << QStringList{QStringLiteral("\\S")};
        // AttSize has no folder path, and "maybe" drops A despite its valid type. "1" counts as
        // true, so B comes out checked.
        QTest::newRow("option keys and values that are no truth value are left out")
            << QStringList{QStringLiteral("AttSize=25"), QStringLiteral("\\S\\A=maybe"),
                           QStringLiteral("\\S\\A_ITEMTYPE=MAIL"), QStringLiteral("\\S\\B=1"),
                           QStringLiteral("\\S\\B_ITEMTYPE=TASK")}
            << QStringList{QStringLiteral("\\S|S|task|0"), QStringLiteral("\\S\\B|B|task|1")}
            << QStringList{QStringLiteral("\\S")};
    }
    void reLinkPreviousFromStoredFolders()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, nodes);
        QFETCH(QStringList, blue);
        // Splits at the first equals sign only: "\S\A=True" gives the key "\S\A" and the value
        // "True", and a further equals sign would stay in the value.
        for (const QString& pair : stored)
            Store(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        // An old folder and nonzero totals are put in first, so the comparisons below also prove
        // that the rebuild clears the tree and resets both counters.
        tree_.AddFolder(QStringLiteral("\\Other\\Old"), QStringLiteral("MAIL"), true);
        state_.TotalFolders = 5;
        state_.TotalItems = 50;
        ui_->ExpectNoMessages();
        ReLinkPrevious(*ctx_);
        QCOMPARE(Nodes(tree_), nodes);
        QCOMPARE(BlueKeys(tree_), blue);
        // Node counts from 1, so this is the first node added, the store. On an empty tree it
        // would throw, but the comparison of nodes above has already ended the test in that case.
        QVERIFY(tree_.Node(1).Expanded());
        QCOMPARE(state_.TotalFolders, 0);
        QCOMPARE(state_.TotalItems, 0);
        // The extra parentheses are needed because QCOMPARE is a macro: commas inside braces alone
        // would be taken as separators between its arguments.
        QCOMPARE(host_.calls, (QStringList{QStringLiteral("lock"), QStringLiteral("totals ?/?"), QStringLiteral("unlock")}));
        QCOMPARE(status_.calls.back().action, QStringLiteral("Ready"));
        // The percentage has to be present and zero; an empty optional would not compare equal.
        QCOMPARE(status_.calls.back().percent, std::optional<double>(0));
        // Nothing was asked of the data source.
        QVERIFY(!state_.OutlookApp);
    }

    // A profile with options only: an empty tree, then the question; No leaves it empty, Yes
    // relinks and reads the profile's checks onto the walked tree.
    void reLinkPreviousWithoutFolders_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("nodes");
        // The answer travels as an int, so the data table needs no metatype for the enum, and it
        // is cast back where it is queued.
        QTest::newRow("no") << int(MsgAnswer::No) << 0;
        QTest::newRow("yes") << int(MsgAnswer::Yes) << 3;
    }
    void reLinkPreviousWithoutFolders()
    {
        QFETCH(int, answer);
        QFETCH(int, nodes);
        // An option alone makes the profile non-empty while still giving no folder to rebuild
        // from.
        Store(QStringLiteral("AttSize"), QStringLiteral("25"));
        // Queued before the call, because the question is asked and answered inside
        // ReLinkPrevious.
        ui_->QueueAnswer(static_cast<MsgAnswer>(answer));
        ReLinkPrevious(*ctx_);
        QCOMPARE(ui_->MessageTexts(), QStringList{QStringLiteral("No known folders, relink with MS Outlook to refresh?")});
        QCOMPARE(ui_->Messages().front().icon, MsgIcon::Question);
        QCOMPARE(ui_->Messages().front().buttons, MsgButtons::YesNo);
        QCOMPARE(ui_->Messages().front().title, QStringLiteral("Relink"));
        QCOMPARE(tree_.Count(), nodes);
        QCOMPARE(status_.LastAction(), QStringLiteral("Ready"));
        QStringList expected{QStringLiteral("lock"), QStringLiteral("totals ?/?"), QStringLiteral("unlock"),
                             QStringLiteral("splash")};
        // Yes adds the whole ReLink sequence with a lock of its own; the first rebuild has already
        // unlocked the window by then.
        if (nodes > 0)
            expected << QStringLiteral("lock") << QStringLiteral("options") << QStringLiteral("totals ?/?")
                     << QStringLiteral("unlock") << QStringLiteral("front");
        QCOMPARE(host_.calls, expected);
    }

    void reLinkPreviousWithoutProfile()
    {
        state_.CurrentProfile.clear();
        // Creates two nodes, the store and A. Both must survive, and the host must not be called
        // at all: the missing profile is noticed before anything is locked or cleared.
        tree_.AddFolder(QStringLiteral("\\S\\A"), QStringLiteral("MAIL"), true);
        ReLinkPrevious(*ctx_);
        QCOMPARE(ui_->MessageTexts(), QStringList{QStringLiteral("No profile available, please specify one first.")});
        QCOMPARE(ui_->Messages().front().icon, MsgIcon::Critical);
        QCOMPARE(ui_->Messages().front().title, QStringLiteral("Error"));
        QCOMPARE(tree_.Count(), 2);
        QVERIFY(host_.calls.isEmpty());
    }

    // A stored folder the source no longer has is shown by ReLinkPrevious and gone after ReLink;
    // checks made since the last save return to the stored ones.
    void reLinkPutsStoredChecksOnTheWalkedTree()
    {
        Store(QStringLiteral("\\S\\Inbox"), QStringLiteral("True"));
        Store(QStringLiteral("\\S\\Inbox_ITEMTYPE"), QStringLiteral("MAIL"));
        // Gone is not among the folders made by Source. ReLinkPrevious shows it because it goes by
        // the settings alone.
        Store(QStringLiteral("\\S\\Gone"), QStringLiteral("True"));
        Store(QStringLiteral("\\S\\Gone_ITEMTYPE"), QStringLiteral("MAIL"));
        ui_->ExpectNoMessages();
        ReLinkPrevious(*ctx_);
        QVERIFY(tree_.Find(QStringLiteral("\\S\\Gone")));

        // Forgets the calls of the first rebuild, so the sequence compared below is that of ReLink
        // alone.
        host_.calls.clear();
        host_.autoRefresh = true;
        // Unchecks Inbox in the tree only. The stored entry still says True, so finding it checked
        // again shows that the stored value wins.
        tree_.SetChecked(*tree_.Find(QStringLiteral("\\S\\Inbox")), false);
        ReLink(*ctx_);
        QCOMPARE(CheckedKeys(tree_), QStringList{QStringLiteral("\\S\\Inbox")});
        QVERIFY(!tree_.Find(QStringLiteral("\\S\\Gone")));
        QCOMPARE(BlueKeys(tree_), QStringList{QStringLiteral("\\S")});
        QCOMPARE(host_.calls, (QStringList{QStringLiteral("lock"), QStringLiteral("options"),
                                           QStringLiteral("totals 1/2"), QStringLiteral("unlock"),
                                           QStringLiteral("front")}));
        QCOMPARE(status_.LastAction(), QStringLiteral("Ready"));
    }

    // Without the data source: the link message, the status, and the checks read onto the tree
    // that is there.
    void reLinkWithoutSource()
    {
        // From here the factory returns null, which stands for a data source that cannot be
        // reached.
        source_.reset();
        // Added unchecked, so the check found at the end can only come from the stored entry. That
        // entry has no item type beside it: the node already exists and needs just its check.
        tree_.AddFolder(QStringLiteral("\\S\\Inbox"), QStringLiteral("MAIL"), false);
        Store(QStringLiteral("\\S\\Inbox"), QStringLiteral("True"));
        ReLink(*ctx_);
        QCOMPARE(ui_->MessageTexts(), QStringList{QStringLiteral("Cannot link with Microsoft Outlook(c), is it installed?"
                                                                "Tidewell cannot continue without the link")});
        QCOMPARE(ui_->Messages().front().title, QStringLiteral("Error"));
        // Searches all recorded statuses, because "Ready" is shown after the failure and the last
        // entry alone would not reveal it.
        bool failedShown = false;
        for (const auto& call : status_.calls)
            failedShown = failedShown || (call.action == QStringLiteral("Outlook connection failed!") && call.percent == 0.0);
        QVERIFY(failedShown);
        QCOMPARE(CheckedKeys(tree_), QStringList{QStringLiteral("\\S\\Inbox")});
        QCOMPARE(host_.calls.last(), QStringLiteral("front"));
        QCOMPARE(status_.LastAction(), QStringLiteral("Ready"));
    }

    // The selection sequence: options, the tree from the profile, the totals, the last profile.
    void profileSelected()
    {
        Store(QStringLiteral("\\S\\Inbox"), QStringLiteral("True"));
        Store(QStringLiteral("\\S\\Inbox_ITEMTYPE"), QStringLiteral("MAIL"));
        // Sets the link beforehand, since rebuilding from stored folders does not open one, as the
        // first test checks, and the totals need the source to count the two mails.
        state_.OutlookApp = source_;
        host_.autoRefresh = true;
        ui_->ExpectNoMessages();
        ProfileSelected(*ctx_);
        // The options are read before the window is locked. The totals come twice: once inside the
        // locked rebuild and once more at the end of the selection.
        QCOMPARE(host_.calls, (QStringList{QStringLiteral("options"), QStringLiteral("lock"), QStringLiteral("totals 1/2"),
                                           QStringLiteral("unlock"), QStringLiteral("totals 1/2")}));
        QCOMPARE(keys::ReadKey(*store_, keys::SectionSettings, keys::LastProfile), QStringLiteral("Work"));
    }
};

// Runs on a QCoreApplication, so code reached from these tests has to do without widgets and
// pixmaps. The moc include after it is needed because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TestRelink)
#include "tst_relink.moc"
