/*
 * Checks how the checked folders of the tree and the items in them are counted, and how the auto
 * refresh choice is saved. Each counting test builds its own Fixture, checks nodes in the tree,
 * then calls RefreshTotals directly or NodeCheck for a changed node. Results are read from the
 * recorded totals, the program state and the status calls. Folders are counted from the tree
 * alone, while items need the linked source.
 */
#include "TreeFixture.h"

#include "settings/SettingsStore.h"
#include "support/MemorySource.h"
#include "support/RecordingStatus.h"
#include "support/ScriptedUi.h"
#include "tree/TreeEvents.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tw;
using namespace tw::test;

namespace {

// Store "S" (1 item of its own) with Inbox (2 items), Calendar (3) and Notes (0), all in the tree.
struct Fixture {
    // Fills the source and the tree separately with the same four folders, since nothing here
    // walks the source. The nodes start unchecked, and the items add up to 1 + 2 + 3 + 0 = 6.
    Fixture()
    {
        auto& s = app->AddStore("S");
        s.AddItem("MailItem");
        auto& inbox = s.AddFolder("Inbox");
        inbox.AddItem("MailItem");
        inbox.AddItem("MailItem");
        auto& calendar = s.AddFolder("Calendar", ItemKind::Appointment);
        for (int i = 0; i < 3; ++i)
            calendar.AddItem("AppointmentItem");
        s.AddFolder("Notes", ItemKind::Note);
        tree.AddFolder(QStringLiteral("\\S"), QStringLiteral("TODAY"), false);
        tree.AddFolder(QStringLiteral("\\S\\Inbox"), QStringLiteral("MAIL"), false);
        tree.AddFolder(QStringLiteral("\\S\\Calendar"), QStringLiteral("APPOINTMENT"), false);
        tree.AddFolder(QStringLiteral("\\S\\Notes"), QStringLiteral("NOTE"), false);
        state.OutlookApp = app;
    }
    // The key must already be in the tree, because the result of Find is dereferenced directly.
    TreeNode& Node(const char* key) { return *tree.Find(QString::fromUtf8(key)); }

    std::shared_ptr<memory::MemoryApplication> app = std::make_shared<memory::MemoryApplication>();
    FolderTree tree;
    ProgramState state;
    RecordingStatus status;
    ScriptedUi ui;
    RecordingTotals totals;
    // Declared last: it is built from members above, which have to exist first.
    TreeContext ctx{tree, state, status, ui};
};

}  // namespace

class TestTotals : public QObject {
    Q_OBJECT

private slots:
    void nothingChecked()
    {
        Fixture f;
        f.ui.ExpectNoMessages();
        // Stale counts that the refresh has to overwrite with 0.
        f.state.FoldersChecked = 7;
        f.state.ItemsChecked = 9;
        RefreshTotals(f.ctx, f.totals);
        QCOMPARE(f.totals.folders, QStringLiteral("0"));
        QCOMPARE(f.totals.items, QStringLiteral("0"));
        QCOMPARE(f.state.FoldersChecked, 0);
        QCOMPARE(f.state.ItemsChecked, 0);
        // The busy pointer goes on once and off once, even when there is nothing to count.
        QCOMPARE(f.totals.pointer, (std::vector<bool>{true, false}));
        QCOMPARE(f.status.calls.size(), size_t(2));
        QCOMPARE(f.status.calls[0].action, QStringLiteral("Counting..."));
        QCOMPARE(f.status.calls[0].percent, std::nullopt);
        QCOMPARE(f.status.calls[1].action, QStringLiteral("Ready"));
        QCOMPARE(f.status.calls[1].percent, std::nullopt);
    }

    void storeWithThreeFolders()
    {
        Fixture f;
        f.ui.ExpectNoMessages();
        TreeNode& store = f.Node("\\S");
        f.tree.SetChecked(store, true);
        // SetChecked marks only the store; NodeCheck carries the check down to its three folders.
        // With auto refresh on it also counts: 4 folders, 6 items.
        NodeCheck(f.ctx, f.totals, store, true);
        QCOMPARE(f.totals.folders, QStringLiteral("4"));
        QCOMPARE(f.totals.items, QStringLiteral("6"));
        QCOMPARE(f.state.FoldersChecked, 4);
        QCOMPARE(f.state.ItemsChecked, 6);
        QCOMPARE(f.status.calls.back().action, QStringLiteral("Ready"));
        QCOMPARE(f.status.calls.back().percent, std::optional<double>(0));
    }

    void withoutAutoEveryToggleShowsNotCounted()
    {
        Fixture f;
        RefreshTotals(f.ctx, f.totals);
        // Inbox is toggled twice and ends unchecked, Calendar once and ends checked. The refresh
        // after the loop therefore finds 1 folder with 3 items.
        for (const char* key : {"\\S\\Inbox", "\\S\\Calendar", "\\S\\Inbox"}) {
            TreeNode& node = f.Node(key);
            f.tree.SetChecked(node, !node.Checked());
            NodeCheck(f.ctx, f.totals, node, false);
            QCOMPARE(f.totals.folders, QStringLiteral("?"));
            QCOMPARE(f.totals.items, QStringLiteral("?"));
        }
        RefreshTotals(f.ctx, f.totals);  // "refresh..."
        QCOMPARE(f.totals.folders, QStringLiteral("1"));
        QCOMPARE(f.totals.items, QStringLiteral("3"));
    }

    void withoutLinkOnlyFoldersCount()
    {
        Fixture f;
        f.ui.ExpectNoMessages();
        // Drops only the link held by the state. Inbox still has 2 mails in the source, but they
        // cannot be reached, so the items stay 0 without a message.
        f.state.OutlookApp.reset();
        f.tree.SetChecked(f.Node("\\S\\Inbox"), true);
        f.tree.SetChecked(f.Node("\\S\\Notes"), true);
        RefreshTotals(f.ctx, f.totals);
        QCOMPARE(f.totals.folders, QStringLiteral("2"));
        QCOMPARE(f.totals.items, QStringLiteral("0"));
    }

    void unknownOrFailingFoldersAddNoItems()
    {
        Fixture f;
        f.tree.AddFolder(QStringLiteral("\\S\\Gone"), QStringLiteral("MAIL"), true);
        // Adding a checked folder also checks the ancestors it has, so Notes becomes checked here.
        // The store does too, and is unchecked again below to stay out of the count.
        f.tree.AddFolder(QStringLiteral("\\S\\Notes\\Deep"), QStringLiteral("NOTE"), true);
        f.tree.SetChecked(f.Node("\\S"), false);
        f.tree.SetChecked(f.Node("\\S\\Inbox"), true);
        f.tree.SetChecked(f.Node("\\S\\Calendar"), true);
        f.app->Store(1).Folder("Inbox").Fail(memory::Op::ItemsCount, "Offline");
        f.app->Store(1).Folder("Notes").Fail(memory::Op::Folders, "Lookup broke");
        RefreshTotals(f.ctx, f.totals);
        // Inbox, Calendar, Gone, Notes and Notes\Deep count; only Calendar's items are known.
        QCOMPARE(f.totals.folders, QStringLiteral("5"));
        QCOMPARE(f.totals.items, QStringLiteral("3"));
        // Only the failed lookup is reported. The folder missing from the source and the failed
        // item count of Inbox add nothing to the messages.
        QCOMPARE(f.ui.MessageTexts(),
                 (QStringList{QStringLiteral("Lookup broke"), QStringLiteral("Lookup broke")}));
        QCOMPARE(f.status.calls.back().action, QStringLiteral("Ready"));
    }

    void autoRefreshIsStored()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Declared after the directory, so the store is destroyed before its directory is removed.
        SettingsStore store(dir.filePath(QStringLiteral("settings.db")));
        QVERIFY(StoreAutoRefresh(store, QStringLiteral("Work"), true));
        QCOMPARE(store.ReadSetting(QStringLiteral("Profile_Work"), QStringLiteral("AutoRefresh")),
                 QStringLiteral("1"));
        // Written over the first value, to show that switching off replaces the stored 1 with 0
        // and does not just leave the key alone.
        QVERIFY(StoreAutoRefresh(store, QStringLiteral("Work"), false));
        QCOMPARE(store.ReadSetting(QStringLiteral("Profile_Work"), QStringLiteral("AutoRefresh")),
                 QStringLiteral("0"));
    }
};

QTEST_GUILESS_MAIN(TestTotals)
#include "tst_totals.moc"
