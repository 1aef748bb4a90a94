/*
 * Builds small folder trees from short call strings, acts on them and compares them with flat
 * lists of keys, so that a failed comparison names the nodes concerned. Adding, checking and
 * colouring are tested apart, because AddFolder leaves the colours to a later CheckGrays. The
 * later tests join the parts: a user's toggle goes from setData through the NodeChecked signal to
 * NodeCheck, and NodeClick looks a node up in a store held in memory.
 */
#include "TreeFixture.h"

#include "support/MemorySource.h"
#include "support/RecordingStatus.h"
#include "support/ScriptedUi.h"
#include "tree/OutlookImages.h"
#include "tree/TreeEvents.h"

#include <QAbstractItemModelTester>
#include <QFont>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace tw;
using namespace tw::test;

namespace {

// "path|type|check" calls of AddFolder.
void AddAll(FolderTree& tree, const QStringList& calls)
{
    for (const QString& call : calls) {
        // The split keeps empty parts, so "\S\A||1" gives an empty type and "|MAIL|1" an empty
        // path. A call needs both separators, because all three parts are read without a check of
        // their number.
        const QStringList parts = call.split(u'|');
        tree.AddFolder(parts[0], parts[1], parts[2] == u"1");
    }
}

}  // namespace

class TestFolderTree : public QObject {
    Q_OBJECT

private slots:
    void modelUnderTester()
    {
        FolderTree tree;
        // Attached while the tree is still empty, so that it follows the first insert and every
        // later change; in QtTest mode a broken model rule fails this test.
        QAbstractItemModelTester tester(&tree, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The first call makes three levels at once, the second adds to a parent that exists, the
        // third makes a second root, and the last goes back to \S\Inbox after other nodes were
        // added.
        AddAll(tree, {QStringLiteral("\\S\\Inbox\\Sub|MAIL|0"), QStringLiteral("\\S\\Calendar|APPOINTMENT|1"),
                      QStringLiteral("\\T|TODAY|0"), QStringLiteral("\\S\\Inbox\\Other|MAIL|1")});
        tree.CheckGrays();
        tree.SetBold(*tree.Find(QStringLiteral("\\S\\Inbox")), true);
        QVERIFY(tree.setData(tree.IndexOf(*tree.Find(QStringLiteral("\\S"))), Qt::Checked,
                             Qt::CheckStateRole));
        // The tester stays attached over the clearing and the add after it, so the model has to
        // announce both correctly.
        tree.Clear();
        QCOMPARE(tree.rowCount(), 0);
        AddAll(tree, {QStringLiteral("\\S\\A|NOTE|1")});
        QCOMPARE(tree.rowCount(), 1);
    }

    void rolesShowTheNode()
    {
        FolderTree tree;
        tree.AddFolder(QStringLiteral("\\S\\Inbox"), QStringLiteral("MAIL"), true);
        tree.CheckGrays();
        TreeNode& store = *tree.Find(QStringLiteral("\\S"));
        TreeNode& inbox = *tree.Find(QStringLiteral("\\S\\Inbox"));
        const QModelIndex s = tree.index(0, 0);
        const QModelIndex i = tree.index(0, 0, s);
        QCOMPARE(tree.NodeOf(s), &store);
        QCOMPARE(tree.NodeOf(i), &inbox);
        QCOMPARE(tree.parent(i), s);
        QCOMPARE(i.data().toString(), QStringLiteral("Inbox"));
        QCOMPARE(i.data(FolderTree::KeyRole).toString(), QStringLiteral("\\S\\Inbox"));
        QCOMPARE(i.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        // The store is blue because a checked folder lies below it. The inbox is checked too, but
        // has nothing below it and stays black.
        QCOMPARE(s.data(Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 255));
        QCOMPARE(i.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
        QVERIFY(!i.data(Qt::DecorationRole).value<QIcon>().isNull());
        QVERIFY(tree.flags(i) & Qt::ItemIsUserCheckable);
        // A node that is not bold gives no font at all, which leaves the view its own; the role
        // becomes valid with SetBold.
        QVERIFY(!i.data(Qt::FontRole).isValid());
        tree.SetBold(inbox, true);
        QVERIFY(i.data(Qt::FontRole).value<QFont>().bold());
        // Indexes start at 1 and follow the order of adding: the store was made first, as the
        // missing ancestor of the inbox.
        QCOMPARE(inbox.Index(), 2);
        QCOMPARE(store.Child(), &inbox);
        QCOMPARE(inbox.Next(), nullptr);
    }

    void everyImageIsBundled()
    {
        for (const QString& key : OutlookImageKeys()) {
            const QIcon icon = OutlookImage(key);
            // An icon that is not null can still have no picture behind it, so the test asks for a
            // real pixmap.
            QVERIFY2(!icon.pixmap(16, 16).isNull(), qPrintable(key));
        }
        QVERIFY(OutlookImage(QStringLiteral("post")).isNull());
    }

    // A call sets image and check on each node along its path, whether it makes the node or finds
    // it, and touches no node beside or below that path. The expected lists are in index order,
    // which is the order in which the nodes were made.
    void addFolder_data()
    {
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("nodes");
        QTest::newRow("new path makes store and folder")
            << QStringList{QStringLiteral("\\S\\A|MAIL|1")}
            << QStringList{QStringLiteral("\\S|S|mail|1"), QStringLiteral("\\S\\A|A|mail|1")};
        // The second call passes through \S again and turns its mail and 1 into appointment and 0.
        // \S\A is not on that path and keeps what the first call gave it.
        QTest::newRow("ancestor takes the last image and check")
            << QStringList{QStringLiteral("\\S\\A|MAIL|1"), QStringLiteral("\\S\\B|APPOINTMENT|0")}
            << QStringList{QStringLiteral("\\S|S|appointment|0"), QStringLiteral("\\S\\A|A|mail|1"),
                           QStringLiteral("\\S\\B|B|appointment|0")};
        // Here \S is the whole path of the second call, so it alone changes: today and 0 replace
        // the task and 1 that it got as an ancestor.
        QTest::newRow("stored ancestor listed after its folder decides")
            << QStringList{QStringLiteral("\\S\\A\\B|TASK|1"), QStringLiteral("\\S|TODAY|0")}
            << QStringList{QStringLiteral("\\S|S|today|0"), QStringLiteral("\\S\\A|A|task|1"),
                           QStringLiteral("\\S\\A\\B|B|task|1")};
        QTest::newRow("existing node is not added twice")
            << QStringList{QStringLiteral("\\S\\A|MAIL|0"), QStringLiteral("\\S\\A|NOTE|1")}
            << QStringList{QStringLiteral("\\S|S|note|1"), QStringLiteral("\\S\\A|A|note|1")};
        QTest::newRow("type in any case") << QStringList{QStringLiteral("\\S|ToDaY|0")}
                                          << QStringList{QStringLiteral("\\S|S|today|0")};
        // The expected list lacks \S as well as \S\A: a call that is turned down must not leave
        // ancestors behind.
        QTest::newRow("empty type changes nothing")
            << QStringList{QStringLiteral("\\S\\A||1")} << QStringList{};
        QTest::newRow("a type of no node changes nothing")
            << QStringList{QStringLiteral("\\S\\A|FOLDER|1")} << QStringList{};
        QTest::newRow("empty path changes nothing") << QStringList{QStringLiteral("|MAIL|1")}
                                                    << QStringList{};
        // The key keeps the form of the path it came from: it is S here, not \S, so the two forms
        // would be different nodes.
        QTest::newRow("no leading backslash")
            << QStringList{QStringLiteral("S\\A|MAIL|1")}
            << QStringList{QStringLiteral("S|S|mail|1"), QStringLiteral("S\\A|A|mail|1")};
        // B stays before A, since nothing is sorted by name, and \T comes after both because it
        // was made later.
        QTest::newRow("siblings keep their order")
            << QStringList{QStringLiteral("\\S\\B|MAIL|0"), QStringLiteral("\\S\\A|MAIL|0"),
                           QStringLiteral("\\T\\C|NOTE|0")}
            << QStringList{QStringLiteral("\\S|S|mail|0"), QStringLiteral("\\S\\B|B|mail|0"),
                           QStringLiteral("\\S\\A|A|mail|0"), QStringLiteral("\\T|T|note|0"),
                           QStringLiteral("\\T\\C|C|note|0")};
    }
    void addFolder()
    {
        QFETCH(QStringList, calls);
        QFETCH(QStringList, nodes);
        FolderTree tree;
        AddAll(tree, calls);
        QCOMPARE(Nodes(tree), nodes);
    }

    // Whoever adds folders has to run CheckGrays afterwards. Until then \S stays black, although
    // \S\A below it is checked.
    void addFolderLeavesColours()
    {
        FolderTree tree;
        tree.AddFolder(QStringLiteral("\\S\\A"), QStringLiteral("MAIL"), true);
        QCOMPARE(BlueKeys(tree), QStringList{});
        tree.CheckGrays();
        QCOMPARE(BlueKeys(tree), QStringList{QStringLiteral("\\S")});
    }

    // Add makes exactly one node. Where AddFolder would reuse a known key or make the missing
    // parent, Add throws.
    void addFailsOnKnownKeyOrMissingParent()
    {
        FolderTree tree;
        tree.Add({}, QStringLiteral("\\S"), QStringLiteral("S"), std::nullopt);
        QVERIFY_EXCEPTION_THROWN(tree.Add({}, QStringLiteral("\\S"), QStringLiteral("S"), std::nullopt), TreeError);
        QVERIFY_EXCEPTION_THROWN(tree.Add(QStringLiteral("\\X"), QStringLiteral("\\X\\A"), QStringLiteral("A"),
                                          ItemKind::Mail),
                                 TreeError);
        // Neither failed call may leave a trace, so \S is still the only node.
        QCOMPARE(tree.Count(), 1);
    }

    // A node is blue when at least one node below it, at any depth, is checked. Its own check
    // plays no part in its colour.
    void colours_data()
    {
        QTest::addColumn<QStringList>("checked");
        QTest::addColumn<QStringList>("blue");
        // \S > A > (B > C), D
        QTest::newRow("nothing checked") << QStringList{} << QStringList{};
        // \S has the checked A below it and turns blue. A has only the unchecked B and C below it
        // and stays black, although its children differ from it.
        QTest::newRow("checked node with unchecked children is black")
            << QStringList{QStringLiteral("\\S\\A")} << QStringList{QStringLiteral("\\S")};
        QTest::newRow("checked grandchild: node and child between are blue")
            << QStringList{QStringLiteral("\\S\\A\\B")}
            << QStringList{QStringLiteral("\\S"), QStringLiteral("\\S\\A")};
        // C is checked three levels below \S, so the colour has to climb through B and A to the
        // store. D lies on another branch and stays black.
        QTest::newRow("checked leaf stays black")
            << QStringList{QStringLiteral("\\S\\A\\B\\C")}
            << QStringList{QStringLiteral("\\S"), QStringLiteral("\\S\\A"), QStringLiteral("\\S\\A\\B")};
        QTest::newRow("checked store alone is black") << QStringList{QStringLiteral("\\S")}
                                                      << QStringList{};
    }
    void colours()
    {
        QFETCH(QStringList, checked);
        QFETCH(QStringList, blue);
        FolderTree tree;
        AddAll(tree, {QStringLiteral("\\S\\A\\B\\C|MAIL|0"), QStringLiteral("\\S\\D|MAIL|0")});
        // A first pass with nothing checked, so that the second one has to recolour a tree that
        // was coloured before.
        tree.CheckGrays();
        // Nothing is connected to NodeChecked here, so a check is not passed down and the tree
        // holds just the checks that the row lists.
        for (const QString& key : checked)
            tree.SetChecked(*tree.Find(key), true);
        tree.CheckGrays();
        QCOMPARE(BlueKeys(tree), blue);
    }

    // The one-pass colouring must give what the walk below every node gives, also when folders
    // are added to an early parent late, so that a subtree is not contiguous in index order.
    void onePassMatchesTheWalk()
    {
        // The fixed seed gives the same trees on every run, so a failure can be repeated.
        QRandomGenerator random(20260315);
        for (int round = 0; round < 20; ++round) {
            FolderTree tree;
            QStringList keys{QStringLiteral("\\S")};
            tree.AddFolder(keys[0], QStringLiteral("TODAY"), false);
            for (int n = 0; n < 60; ++n) {
                // Any earlier folder can become the parent, so a late one such as F59 may land
                // directly below \S, far in index order from its siblings. The number in the name
                // keeps the keys unique.
                const QString parent = keys[random.bounded(keys.size())];
                keys << parent + QStringLiteral("\\F") + QString::number(n);
                // About one add in six is checked. Each add also gives its check to its ancestors,
                // so an unchecked one can clear a check further up while checked folders remain
                // below.
                tree.AddFolder(keys.last(), QStringLiteral("MAIL"), random.bounded(6) == 0);
            }
            tree.CheckGrays();
            // Must be read before the loop below, which paints over the colours of the one pass.
            const QStringList onePass = BlueKeys(tree);
            // Black has to be set as well as blue: a node that the one pass had wrongly made blue
            // would otherwise stay blue, and both lists would agree on the mistake.
            for (int i = 1; i <= tree.Count(); ++i)  // the walk, by index
                tree.SetForeColor(tree.Node(i), tree.CheckGrayNode(tree.Node(i)) ? PartialColor()
                                                                                : QColor(Qt::black));
            QCOMPARE(onePass, BlueKeys(tree));
        }
    }

    // The key \S\Inbox2 begins with the text \S\Inbox but is a sibling, not a child. Passing a
    // check down by comparing the start of the keys alone would wrongly reach it and its folder X.
    void checkPassesDownNotToNamesakes()
    {
        FolderTree tree;
        RecordingStatus status;
        ScriptedUi ui;
        ui.ExpectNoMessages();
        ProgramState state;
        TreeContext ctx{tree, state, status, ui};
        RecordingTotals totals;
        // The same path as a user's click: setData announces the toggled node, and NodeCheck
        // passes the check down, colours the tree and marks the totals.
        connect(&tree, &FolderTree::NodeChecked, this,
                [&](TreeNode* node) { NodeCheck(ctx, totals, *node, false); });
        AddAll(tree, {QStringLiteral("\\S\\Inbox\\Sub\\Deep|MAIL|0"), QStringLiteral("\\S\\Inbox2\\X|MAIL|0"),
                      QStringLiteral("\\S\\Inbox\\Other|MAIL|0")});
        QSignalSpy fired(&tree, &FolderTree::NodeChecked);

        const QModelIndex inbox = tree.IndexOf(*tree.Find(QStringLiteral("\\S\\Inbox")));
        QVERIFY(tree.setData(inbox, Qt::Checked, Qt::CheckStateRole));
        // Four nodes change but only the toggled one is announced. A signal for each node below
        // would run NodeCheck again for every one of them.
        QCOMPARE(fired.count(), 1);
        QCOMPARE(CheckedKeys(tree),
                 (QStringList{QStringLiteral("\\S\\Inbox"), QStringLiteral("\\S\\Inbox\\Sub"),
                              QStringLiteral("\\S\\Inbox\\Sub\\Deep"), QStringLiteral("\\S\\Inbox\\Other")}));
        // Inbox and Sub are checked themselves and still blue, because checked folders lie below
        // them. Deep and Other have none below and stay black.
        QCOMPARE(BlueKeys(tree), (QStringList{QStringLiteral("\\S"), QStringLiteral("\\S\\Inbox"),
                                              QStringLiteral("\\S\\Inbox\\Sub")}));
        // The labels start at "0", so "?" shows that the toggle replaced the old totals and did
        // not count anew.
        QCOMPARE(totals.folders, QStringLiteral("?"));
        QCOMPARE(totals.items, QStringLiteral("?"));
        QCOMPARE(status.calls.back().action, QStringLiteral("Ready"));
        QCOMPARE(status.calls.back().percent, std::optional<double>(0));

        QVERIFY(tree.setData(inbox, Qt::Unchecked, Qt::CheckStateRole));
        QCOMPARE(CheckedKeys(tree), QStringList{});
        QCOMPARE(BlueKeys(tree), QStringList{});

        // A leaf changes alone; its ancestors change colour, not check.
        QVERIFY(tree.setData(tree.IndexOf(*tree.Find(QStringLiteral("\\S\\Inbox2\\X"))), Qt::Checked,
                             Qt::CheckStateRole));
        QCOMPARE(CheckedKeys(tree), QStringList{QStringLiteral("\\S\\Inbox2\\X")});
        QCOMPARE(BlueKeys(tree), (QStringList{QStringLiteral("\\S"), QStringLiteral("\\S\\Inbox2")}));

        // Checks set by the program are no user toggles.
        tree.SetChecked(*tree.Find(QStringLiteral("\\S")), true);
        // The three calls of setData gave three signals and SetChecked added none, so code can set
        // checks without starting NodeCheck.
        QCOMPARE(fired.count(), 3);
    }

    void expandFlagIsKeptAndAnnounced()
    {
        FolderTree tree;
        tree.AddFolder(QStringLiteral("\\S\\A"), QStringLiteral("MAIL"), false);
        QSignalSpy expanded(&tree, &FolderTree::ExpandedChanged);
        TreeNode& store = tree.Node(1);
        tree.SetExpanded(store, true);
        tree.SetExpanded(store, true);
        QVERIFY(store.Expanded());
        // The second call finds the flag already set and stays silent, so a listener that sets the
        // same value again does not start another round.
        QCOMPARE(expanded.count(), 1);
        QCOMPARE(expanded.at(0).at(0).value<QModelIndex>(), tree.IndexOf(store));
    }

    // The rows tell two failures apart: a folder that cannot be found brings a message, while one
    // that is found but cannot be counted only leaves the label as it was.
    void nodeClick_data()
    {
        QTest::addColumn<bool>("linked");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("label");  // empty: no new text
        QTest::addColumn<QStringList>("messages");
        const QString notPresent = QStringLiteral("Folder not present in MS Outlook, please relink");
        QTest::newRow("count of the folder") << true << QStringLiteral("\\Mine\\Inbox")
                                             << QStringLiteral("3") << QStringList{};
        // A store counts its own items only: the one mail put directly into Mine, not the three in
        // its Inbox.
        QTest::newRow("store node") << true << QStringLiteral("\\Mine") << QStringLiteral("1")
                                    << QStringList{};
        QTest::newRow("folder gone") << true << QStringLiteral("\\Mine\\Gone") << QString()
                                     << QStringList{notPresent};
        QTest::newRow("count fails: label kept, no message")
            << true << QStringLiteral("\\Mine\\Broken") << QString() << QStringList{};
        // The folder does exist in the store here, but without a link no path can be followed, so
        // the message is the same as for a folder that is gone.
        QTest::newRow("no link") << false << QStringLiteral("\\Mine\\Inbox") << QString()
                                 << QStringList{notPresent};
    }
    void nodeClick()
    {
        QFETCH(bool, linked);
        QFETCH(QString, key);
        QFETCH(QString, label);
        QFETCH(QStringList, messages);
        auto app = std::make_shared<memory::MemoryApplication>();
        auto& mine = app->AddStore("Mine");
        mine.AddItem("MailItem");
        auto& inbox = mine.AddFolder("Inbox");
        for (int i = 0; i < 3; ++i)
            inbox.AddItem("MailItem");
        mine.AddFolder("Broken").Fail(memory::Op::ItemsCount, "Offline");

        FolderTree tree;
        // The node is made whether or not the store has such a folder; that is how \Mine\Gone gets
        // a node with no folder behind it.
        tree.AddFolder(key, QStringLiteral("MAIL"), false);
        ProgramState state;
        if (linked)
            state.OutlookApp = app;
        RecordingStatus status;
        ScriptedUi ui;
        TreeContext ctx{tree, state, status, ui};
        const std::optional<QString> text = NodeClick(ctx, *tree.Find(key));
        QCOMPARE(text.value_or(QString()), label);
        // The comparison above takes a missing text and an empty one as equal. This one requires
        // that there is no value at all, the caller's sign to keep the old label.
        QCOMPARE(text.has_value(), !label.isEmpty());
        QCOMPARE(ui.MessageTexts(), messages);
        if (!messages.isEmpty()) {
            QCOMPARE(ui.Messages()[0].icon, MsgIcon::Exclamation);
            QCOMPARE(ui.Messages()[0].title, QStringLiteral("Error"));
        }
    }
};

QTEST_MAIN(TestFolderTree)
#include "tst_foldertree.moc"
