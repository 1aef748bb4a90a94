#include "export/ExportRun.h"
#include "settings/Keys.h"
#include "support/Watchdog.h"
#include "tests/export/RunFixture.h"
#include "tests/format/FailingDevice.h"

#include <QtTest>
#include <optional>

using namespace tw;
using namespace tw::test;

class TestExportRun : public QObject {
    Q_OBJECT

private slots:
    // Large folders are read ahead on threads, where a fault shows as a deadlock: each case has
    // its time, and names itself when over it.
    void init() { watchdog_.emplace(); }
    void cleanup() { watchdog_.reset(); }

    void noCheckedFolderGivesTheBareFile();
    void entriesFollowWithoutAGap();
    void caseTwinsKeepTheirOwnBlocks();
    void unreadableItemsAreCounted();
    void unreadableDateGoesToTheWriter_data();
    void unreadableDateGoesToTheWriter();
    void folderGoneBetweenPassesKeepsOffsetZero_data();
    void folderGoneBetweenPassesKeepsOffsetZero();
    void interruptionKeepsThePreviousFile_data();
    void interruptionKeepsThePreviousFile();
    void failingEntryWriteInterrupts();
    void fileThatCannotBeOpened();
    void fileThatCannotTakeTheOldOnesPlace();
    void evenPercentagesOnly();
    void percentageFromTheFirstPass();
    void checkedFolderNotFoundIsAWarning();
    void cacheEntryNotReadBackIsReadFromTheSource_data();
    void cacheEntryNotReadBackIsReadFromTheSource();

private:
    std::optional<test::Watchdog> watchdog_;
};

void TestExportRun::noCheckedFolderGivesTheBareFile()
{
    RunFixture run;
    // The folder has mails but is not checked, so neither pass may visit it: no entry, no writer
    // call and no status naming it.
    AddMails(run.Folder("Inbox", ItemKind::Mail, false), 3);
    run.fx.ui.ExpectNoMessages();

    QVERIFY(run.Run());
    QCOMPARE(run.fx.Contents().size(), 810);
    QCOMPARE(run.Read().folderCount, 0);
    QCOMPARE(run.writers.calls, 0);
    QCOMPARE(run.Actions(), L({"Exporting: initializing...", "Done exporting 0 items."}));
    // A finished run ends with a percentage of 0, an interrupted one with no percentage at all.
    QCOMPARE(run.status.calls.back().percent, std::optional<double>(0));
}

void TestExportRun::entriesFollowWithoutAGap()
{
    RunFixture run;
    run.Filter(QStringLiteral("30"), QStringLiteral("days"));
    MemoryFolder& inbox = run.Folder("Inbox", ItemKind::Mail);
    AddMails(inbox, 2);
    // A subfolder the user left unchecked below a checked folder gives nothing.
    AddMails(run.Folder("Sub", ItemKind::Mail, false, QStringLiteral("\\Personal\\Inbox")), 2, QStringLiteral("sub"));
    run.Folder("Empty", ItemKind::Mail);
    // The only item is older than the 30 days, so this folder is evaluated but gets no entry, just
    // like the empty one.
    run.Folder("Old", ItemKind::Mail).AddItem("MailItem").Set(Prop::ReceivedTime, At(2020, 1, 1));
    // The contact carries no received time, only the time of its last change, and still passes the
    // period filter.
    run.Folder("Contacts", ItemKind::Contact)
        .AddItem("ContactItem").Set(Prop::Subject, "Ann").Set(Prop::LastModificationTime, At(2024, 3, 1));

    QStringList boldAtStatus;
    // Records which folders are bold at the moment of each status text, since the marking is gone
    // again once the run is over. Calls with an empty action only carry a percentage and are left
    // out.
    run.status.onStatus = [&] {
        if (!run.status.calls.back().action.isEmpty())
            boldAtStatus << run.status.calls.back().action + u'=' + run.BoldKeys().join(u',');
    };
    run.fx.ui.ExpectNoMessages();
    QVERIFY(run.Run());

    const twf::FileData file = run.Read();
    QCOMPARE(Keys(file), L({"\\Personal\\Inbox", "\\Personal\\Contacts"}));
    const twf::EntryData& inboxEntry = file.entries.at(0);
    const twf::EntryData& contactsEntry = file.entries.at(1);
    QCOMPARE(inboxEntry.offset, qint64(810));
    // An entry takes 10 bytes plus its key. The Inbox key has 15 characters, so its entry covers
    // 810 to 834 and the one for Contacts starts at 835.
    QCOMPARE(contactsEntry.offset, inboxEntry.offset + 10 + inboxEntry.key.size());
    QCOMPARE(inboxEntry.kind, int(twf::KindCode(ItemKind::Mail)));
    QCOMPARE(inboxEntry.count, 2);
    QCOMPARE(contactsEntry.kind, int(twf::KindCode(ItemKind::Contact)));
    QCOMPARE(contactsEntry.count, 1);
    // The first block follows the last entry directly: 835 + 10 + 18 = 863. A folder passed over
    // in the first pass must therefore leave no gap among the entries.
    QCOMPARE(qint64(inboxEntry.blockOffset), contactsEntry.offset + 10 + contactsEntry.key.size());
    QCOMPARE(Subjects(inboxEntry), L({"m1", "m2"}));
    QCOMPARE(Subjects(contactsEntry), L({"Ann"}));
    const QByteArray bytes = run.fx.Contents();
    // A block opens with the kind code of its folder, so this byte shows that the patched offset
    // points at a block's start and not into its records.
    QCOMPARE(int(bytes.at(contactsEntry.blockOffset)), int(twf::KindCode(ItemKind::Contact)));

    // All four checked folders are evaluated before the first item is exported, and only the two
    // with an entry appear in the second pass. Just the folder in hand is bold, and none at the
    // start and the end.
    QCOMPARE(boldAtStatus, L({
        "Exporting: initializing...=",
        "Evaluating Inbox...=\\Personal\\Inbox",
        "Evaluating Empty...=\\Personal\\Empty",
        "Evaluating Old...=\\Personal\\Old",
        "Evaluating Contacts...=\\Personal\\Contacts",
        "Exporting items in Inbox...=\\Personal\\Inbox",
        "Exporting items in Contacts...=\\Personal\\Contacts",
        "Done exporting 3 items.=",
    }));
}

// Folders whose names differ only in letter case are two folders on this platform: each entry
// points at its own block.
void TestExportRun::caseTwinsKeepTheirOwnBlocks()
{
    RunFixture run;
    // Different subjects and counts tell the three blocks apart. If positions were looked up
    // without regard to case, the folders would patch one another's offset.
    AddMails(run.Folder("Inbox", ItemKind::Mail), 1, QStringLiteral("lower"));
    AddMails(run.Folder("INBOX", ItemKind::Mail), 2, QStringLiteral("upper"));
    AddMails(run.Folder("inbox", ItemKind::Mail), 1, QStringLiteral("small"));
    run.fx.ui.ExpectNoMessages();
    QVERIFY(run.Run());

    const twf::FileData file = run.Read();
    QCOMPARE(Keys(file), L({"\\Personal\\Inbox", "\\Personal\\INBOX", "\\Personal\\inbox"}));
    QCOMPARE(Subjects(file.entries.at(0)), L({"lower1"}));
    QCOMPARE(Subjects(file.entries.at(1)), L({"upper1", "upper2"}));
    QCOMPARE(Subjects(file.entries.at(2)), L({"small1"}));
}

void TestExportRun::unreadableItemsAreCounted()
{
    RunFixture run;
    run.Filter(QStringLiteral("7"), QStringLiteral("days"));
    MemoryFolder& inbox = run.Folder("Inbox", ItemKind::Mail);
    AddMails(inbox, 3);
    inbox.AddItem("MailItem").Set(Prop::Subject, "old").Set(Prop::ReceivedTime, At(2024, 1, 1));
    inbox.Item(1).Fail(memory::Op::ClassName, "class unreadable");
    inbox.Item(2).Fail(Prop::ReceivedTime, "date unreadable");
    MemoryFolder& other = run.Folder("Other", ItemKind::Mail);
    AddMails(other, 2);
    other.Fail(memory::Op::ItemAt, "item unreadable");

    QVERIFY(run.Run());
    const twf::FileData file = run.Read();
    QCOMPARE(Keys(file), L({"\\Personal\\Inbox", "\\Personal\\Other"}));
    QCOMPARE(file.entries.at(0).count, 3);
    // The item whose class could not be read fails the class test; the one whose date could not
    // be read goes on to its writer.
    QCOMPARE(Subjects(file.entries.at(0)), L({"m2", "m3"}));
    QCOMPARE(file.entries.at(1).count, 2);
    QVERIFY(file.entries.at(1).blockOffset != 0);
    QVERIFY(file.entries.at(1).records.isEmpty());
    QCOMPARE(run.Actions().back(), QStringLiteral("Done exporting 2 items."));
    // Items that could not be read at all are warnings of the run, one each, without a message
    // box that would hold up an unattended run; those whose class or date failed were read, and
    // are taken as the selection rules say.
    QVERIFY(run.fx.ui.MessageTexts().isEmpty());
    QCOMPARE(run.summary.warnings.size(), 2);
    QCOMPARE(run.summary.warnings.at(1).kind, ExportWarning::Kind::ItemNotRead);
    QCOMPARE(run.summary.warnings.at(1).Text(),
             QStringLiteral("Item 2 of the folder \\Personal\\Other could not be read and was not exported: item unreadable"));
    QCOMPARE(run.summary.ExitCode(), kExitWithWarnings);
}

// An item whose date cannot be read is counted by the first pass and written by the second,
// whichever date its kind is placed by, so that its folder's count and records agree.
void TestExportRun::unreadableDateGoesToTheWriter_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("className");
    QTest::addColumn<int>("prop");
    QTest::newRow("mail, received") << int(ItemKind::Mail) << QStringLiteral("MailItem") << int(Prop::ReceivedTime);
    QTest::newRow("task, modified") << int(ItemKind::Task) << QStringLiteral("TaskItem")
                                    << int(Prop::LastModificationTime);
    QTest::newRow("note, modified") << int(ItemKind::Note) << QStringLiteral("NoteItem")
                                    << int(Prop::LastModificationTime);
    QTest::newRow("appointment, start") << int(ItemKind::Appointment) << QStringLiteral("AppointmentItem")
                                        << int(Prop::Start);
}

void TestExportRun::unreadableDateGoesToTheWriter()
{
    QFETCH(int, kind);
    QFETCH(QString, className);
    QFETCH(int, prop);
    RunFixture run;
    run.Filter(QStringLiteral("7"), QStringLiteral("days"));
    MemoryFolder& folder = run.Folder("F", static_cast<ItemKind>(kind));
    const auto dated = [&](const char* subject, const QDateTime& date) {
        folder.AddItem(className).Set(Prop::Subject, subject).Set(static_cast<Prop>(prop), date).Set(Prop::End, date);
    };
    dated("old", At(2023, 1, 1));
    dated("unreadable", At(2023, 1, 1));
    dated("new", At(2024, 3, 4));
    folder.Item(2).Fail(static_cast<Prop>(prop), "date unreadable");

    QVERIFY(run.Run());
    const twf::FileData file = run.Read();
    QCOMPARE(Keys(file), L({"\\Personal\\F"}));
    QCOMPARE(file.entries.at(0).count, 2);
    QCOMPARE(Subjects(file.entries.at(0)), L({"unreadable", "new"}));
    QCOMPARE(run.summary.items, 2);
    QCOMPARE(run.summary.leftOutByPeriod, qint64(1));
}

void TestExportRun::folderGoneBetweenPassesKeepsOffsetZero_data()
{
    QTest::addColumn<bool>("removed");
    QTest::newRow("folder removed") << true;
    QTest::newRow("folder emptied") << false;
}

void TestExportRun::folderGoneBetweenPassesKeepsOffsetZero()
{
    QFETCH(bool, removed);
    RunFixture run;
    AddMails(run.Folder("A", ItemKind::Mail), 2, QStringLiteral("a"));
    MemoryFolder& b = run.Folder("B", ItemKind::Mail);
    AddMails(b, 2, QStringLiteral("b"));
    AddMails(run.Folder("C", ItemKind::Mail), 1, QStringLiteral("c"));
    // Item writers are called in the second pass only, so B already has its entry when it
    // disappears. The change comes while A, with its two mails, is being written.
    run.writers.onWrite = [&] {
        if (run.writers.calls != 1)
            return;
        if (removed)
            run.store->RemoveFolder(2);
        else
            b.items.clear();
    };

    QVERIFY(run.Run());
    const twf::FileData file = run.Read();
    QCOMPARE(Keys(file), L({"\\Personal\\A", "\\Personal\\B", "\\Personal\\C"}));
    // The entry is not taken back: it keeps the count from the first pass and the placeholder
    // offset 0, which tells a reader that there is no block.
    QCOMPARE(file.entries.at(1).count, 2);
    QCOMPARE(file.entries.at(1).blockOffset, 0);
    QVERIFY(file.entries.at(1).records.isEmpty());
    QCOMPARE(Subjects(file.entries.at(0)), L({"a1", "a2"}));
    // C lies behind the missing folder and must still get its own block and offset.
    QCOMPARE(Subjects(file.entries.at(2)), L({"c1"}));
    QVERIFY(!run.Actions().contains(QStringLiteral("Exporting items in B...")));
    QVERIFY(run.BoldKeys().isEmpty());
    // Found by the first pass, gone in the second: told once.
    QCOMPARE(run.summary.warnings.size(), removed ? 1 : 0);
    if (removed)
        QCOMPARE(run.summary.warnings.at(0).folder, QStringLiteral("\\Personal\\B"));
}

void TestExportRun::interruptionKeepsThePreviousFile_data()
{
    QTest::addColumn<QString>("cancelAt");  // the status at which Cancel is clicked
    QTest::addColumn<int>("failAt");        // the writer call that fails
    QTest::addColumn<int>("writes");
    QTest::addColumn<QString>("lastFolderStatus");
    QTest::addColumn<QString>("ending");
    const QString evaluatingB = QStringLiteral("Evaluating B...");
    const QString exportingB = QStringLiteral("Exporting items in B...");
    const QString byUser = QStringLiteral("Export interrupted by user.");
    QTest::newRow("cancel in the first pass") << evaluatingB << 0 << 0 << evaluatingB << byUser;
    QTest::newRow("cancel in the second pass") << exportingB << 0 << 3 << exportingB << byUser;
    // The writer's message names the cause; the result says it too, not the user.
    QTest::newRow("failing writer") << QString() << 4 << 4 << exportingB
                                    << QStringLiteral("Export failed: Error in mail item: The disk is full.");
}

void TestExportRun::interruptionKeepsThePreviousFile()
{
    QFETCH(QString, cancelAt);
    QFETCH(int, failAt);
    QFETCH(int, writes);
    QFETCH(QString, lastFolderStatus);
    QFETCH(QString, ending);
    RunFixture run;
    AddMails(run.Folder("A", ItemKind::Mail), 2, QStringLiteral("a"));
    AddMails(run.Folder("B", ItemKind::Mail), 3, QStringLiteral("b"));
    AddMails(run.Folder("C", ItemKind::Mail), 1, QStringLiteral("c"));
    WriteOldFile(run.fx.Path());
    run.writers.failAt = failAt;
    run.status.onStatus = [&] {
        if (!cancelAt.isEmpty() && run.status.calls.back().action == cancelAt)
            run.fx.state.ExportActive = false;
    };

    QVERIFY(!run.Run());
    QCOMPARE(run.writers.calls, writes);
    QCOMPARE(run.fx.Contents(), QByteArray("the previous export"));
    QCOMPARE(run.fx.FolderEntries(), L({"Work.twf"}));
    const QStringList actions = run.Actions();
    QCOMPARE(actions.back(), ending);
    QCOMPARE(run.summary.ending, ending);
    QCOMPARE(actions.at(actions.size() - 2), lastFolderStatus);
    QCOMPARE(run.status.calls.back().percent, std::optional<double>());
    QCOMPARE(run.fx.ui.Messages().size(), size_t(failAt ? 1 : 0));
    QVERIFY(run.BoldKeys().isEmpty());
}

void TestExportRun::failingEntryWriteInterrupts()
{
    // The disk fills up inside the first folder entry and stays full.
    auto data = std::make_shared<QByteArray>();
    RunFixture run([data](const QString&) { return std::make_unique<test::FailingDevice>(data, 815); });
    AddMails(run.Folder("Inbox", ItemKind::Mail), 2);

    QVERIFY(!run.Run());
    QCOMPARE(run.fx.ui.Messages().size(), size_t(ExportFile::kMaxEntryAttempts));
    QCOMPARE(run.writers.calls, 0);
    QCOMPARE(run.Actions(),
             L({"Exporting: initializing...", "Evaluating Inbox...", "Export failed: No space left on device"}));
    QVERIFY(!run.fx.file.IsOpen());
}

void TestExportRun::fileThatCannotBeOpened()
{
    RunFixture run;
    AddMails(run.Folder("Inbox", ItemKind::Mail), 1);
    run.fx.settings.WriteSetting(keys::ProfileSection(QStringLiteral("Work")), keys::SyncPath,
                                 run.fx.dir.filePath(QStringLiteral("missing/folder/")));

    QVERIFY(!run.Run());
    // The run ends before any folder is evaluated, and its last text differs from that of an
    // interruption.
    QCOMPARE(run.Actions(), L({"Exporting: initializing...", "Couldn't open file..."}));
    QCOMPARE(run.fx.ui.Messages().size(), size_t(1));
    QCOMPARE(run.writers.calls, 0);
}

void TestExportRun::fileThatCannotTakeTheOldOnesPlace()
{
    // The output folder is moved away while the run writes: the finished file cannot be put in
    // place, and the run must not report success.
    RunFixture run;
    AddMails(run.Folder("Inbox", ItemKind::Mail), 1);
    QDir(run.fx.dir.path()).mkdir(QStringLiteral("out"));
    run.fx.settings.WriteSetting(keys::ProfileSection(QStringLiteral("Work")), keys::SyncPath,
                                 run.fx.dir.filePath(QStringLiteral("out/")));
    run.writers.onWrite = [&] {
        QDir(run.fx.dir.path()).rename(QStringLiteral("out"), QStringLiteral("moved"));
    };

    QVERIFY(!run.Run());
    QCOMPARE(run.fx.ui.Messages().size(), size_t(1));
    QVERIFY2(run.Actions().back().startsWith(QStringLiteral("Export failed: The export file ")),
             qPrintable(run.Actions().back()));
    QVERIFY(run.Actions().back().contains(QStringLiteral("could not be put in place")));
    QVERIFY(!run.Actions().contains(QStringLiteral("Done exporting 1 items.")));
}

void TestExportRun::evenPercentagesOnly()
{
    RunFixture run;
    AddMails(run.Folder("Inbox", ItemKind::Mail), 200);
    QMap<int, double> shown;  // item number -> percent shown before it was written
    // The percentage is reported before the item is written, so the item it belongs to is the
    // number of writer calls so far plus one.
    run.status.onStatus = [&] {
        const auto& call = run.status.calls.back();
        if (call.action.isEmpty() && call.percent)
            shown.insert(run.writers.calls + 1, *call.percent);
    };

    QVERIFY(run.Run());
    // Item n of 200 stands at n/2 percent. Halves round to the even neighbour, so 0.5 gives 0 and
    // both 1.5 and 2.5 give 2, while odd results such as 1 are not shown. The default of -1 marks
    // an item without a percentage.
    QCOMPARE(shown.value(1, -1), 0.0);   // 0.5
    QVERIFY(!shown.contains(2));         // exactly 1
    QCOMPARE(shown.value(3, -1), 2.0);   // 1.5
    QCOMPARE(shown.value(4, -1), 2.0);
    QCOMPARE(shown.value(5, -1), 2.0);   // 2.5
    QVERIFY(!shown.contains(6));
    QCOMPARE(shown.value(7, -1), 4.0);   // 3.5
    QVERIFY(!shown.contains(198));       // 99
    QCOMPARE(shown.value(199, -1), 100.0);  // 99.5
    QCOMPARE(shown.value(200, -1), 100.0);
}

// The base is what the second pass will visit, as the first pass found it, whatever the checked
// totals say (they are not counted after a start with "auto" on): every item of a folder that has
// an entry, also those the period filter then passes over.
void TestExportRun::percentageFromTheFirstPass()
{
    RunFixture run;
    run.Filter(QStringLiteral("7"), QStringLiteral("days"));
    MemoryFolder& inbox = run.Folder("Inbox", ItemKind::Mail);
    AddMails(inbox, 3);
    // Outside the 7 days, so it is never written, yet it makes the base 4 instead of 3.
    inbox.AddItem("MailItem").Set(Prop::Subject, "old").Set(Prop::ReceivedTime, At(2024, 1, 1));
    AddMails(run.Folder("Old", ItemKind::Mail), 0);
    // With this total as the base there would be nothing to divide by.
    run.fx.state.ItemsChecked = 0;

    QVERIFY(run.Run());
    QList<double> shown;
    for (const auto& call : run.status.calls)
        if (call.action.isEmpty() && call.percent)
            shown << *call.percent;
    QCOMPARE(shown, (QList<double>{50.0, 100.0}));  // 25 and 75 are odd
    // The progress calls report each visited item, including the one the filter drops, and are not
    // thinned out as the percentages are.
    QCOMPARE(run.progress.calls, L({"Evaluating Inbox", "Evaluating Old", "Inbox 1/4", "Inbox 2/4", "Inbox 3/4", "Inbox 4/4"}));
    QCOMPARE(run.writers.calls, 3);
}

// A checked folder that the source no longer has (the tree was built from the profile alone) is
// passed over as before, and named among the warnings.
void TestExportRun::checkedFolderNotFoundIsAWarning()
{
    RunFixture run;
    AddMails(run.Folder("Inbox", ItemKind::Mail), 1);
    run.tree.SetChecked(run.tree.Add(QStringLiteral("\\Personal"), QStringLiteral("\\Personal\\Gone"),
                                     QStringLiteral("Gone"), ItemKind::Mail),
                        true);
    run.fx.ui.ExpectNoMessages();

    QVERIFY(run.Run());
    QCOMPARE(Keys(run.Read()), L({"\\Personal\\Inbox"}));
    QCOMPARE(run.summary.warnings.size(), 1);
    QCOMPARE(run.summary.warnings.at(0).kind, ExportWarning::Kind::FolderNotFound);
    QCOMPARE(run.summary.warnings.at(0).folder, QStringLiteral("\\Personal\\Gone"));
    QCOMPARE(run.summary.warnings.at(0).Text(),
             QStringLiteral("The checked folder \\Personal\\Gone no longer exists and was not exported."));
    QCOMPARE(run.summary.items, 1);
}

void TestExportRun::cacheEntryNotReadBackIsReadFromTheSource_data()
{
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("changed");
    QTest::newRow("read on the run's thread") << 5 << 1;
    QTest::newRow("read ahead") << 40 << 20;
}

// The old cache cut short while the run goes on: the items it was to give are read from the
// source, and the file is the one the first run wrote.
void TestExportRun::cacheEntryNotReadBackIsReadFromTheSource()
{
    QFETCH(int, items);
    QFETCH(int, changed);
    QTemporaryDir cacheDir;
    QVERIFY(cacheDir.isValid());
    const ItemCacheSetup setup{true, cacheDir.path(), QByteArrayLiteral("fingerprint")};
    const auto fill = [&](RunFixture& run, const char* changedStamp) {
        run.cache = setup;
        MemoryFolder& inbox = run.Folder("Inbox", ItemKind::Mail);
        AddMails(inbox, items);
        for (int i = 1; i <= items; ++i)
            inbox.Item(i).stamp =
                (i <= changed ? QByteArray(changedStamp) : QByteArray("kept ")) + QByteArray::number(i);
    };
    RunFixture first;
    fill(first, "first ");
    QVERIFY(first.Run());
    // The data file, beside its index.
    const QString cachePath =
        QDir(cacheDir.path()).filePath(QDir(cacheDir.path()).entryList({QStringLiteral("*.cache.*")}, QDir::Files).value(0));
    QVERIFY(QFileInfo(cachePath).size() > 0);

    RunFixture again;
    fill(again, "changed ");
    again.writers.onWrite = [&] {
        QVERIFY(QFile::resize(cachePath, 64));
    };
    QVERIFY(again.Run());
    QCOMPARE(again.writers.calls, items);
    QVERIFY2(again.summary.warnings.isEmpty(), qPrintable(again.summary.warnings.value(0).detail));
    QCOMPARE(again.fx.Contents(), first.fx.Contents());
}

QTEST_GUILESS_MAIN(TestExportRun)
#include "tst_exportrun.moc"
