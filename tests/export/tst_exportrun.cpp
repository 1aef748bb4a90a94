#include "format/Encodings.h"
#include "export/ExportFile.h"
#include "format/ExportReader.h"
#include "export/ExportRun.h"
#include "format/FileFormat.h"
#include "export/RecordWriters.h"
#include "outlook/modOutlook.h"
#include "settings/Keys.h"
#include "support/MemorySource.h"
#include "support/RecordingStatus.h"
#include "tests/export/ExportFixture.h"
#include "tests/format/FailingDevice.h"
#include "tree/FolderTree.h"

#include <QtTest>
#include <functional>

using namespace tw;
using memory::MemoryFolder;
using outlook::Prop;

namespace {

// Writes a record of the folder's kind whose first field is the item's subject and whose other
// fields are empty, so that the reader can tell the items apart.
class FakeWriters final : public RecordWriters {
public:
    FakeWriters(twf::FileWriter& file, Ui& ui) : file_(file), ui_(ui) {}

    bool WriteItem(ItemKind kind, outlook::Item* item) override
    {
        ++calls;
        if (onWrite)
            onWrite();
        if (calls == failAt) {
            ui_.MsgBox(QStringLiteral("Error in mail item: The disk is full."));
            return false;
        }
        const twf::FieldTable* table = twf::FieldTableOf(kind);
        if (!table || !item)
            return false;
        QIODevice& out = file_.Device();
        WriteByte(out, twf::KindCode(table->kind));
        WriteByte(out, static_cast<uint8_t>(table->labels.size()));
        LongText(out, item->Text(Prop::Subject));
        for (int i = 1; i < table->labels.size(); ++i)
            LongText(out, QString());
        return true;
    }

    int calls = 0;
    int failAt = 0;  // the call that fails; 0 for none
    std::function<void()> onWrite;

private:
    twf::FileWriter& file_;
    Ui& ui_;
};

// Every progress call, as "Evaluating Inbox" or "Inbox 3/10".
class RecordingProgress final : public ExportProgress {
public:
    void Evaluating(const QString& folder) override { calls << QStringLiteral("Evaluating ") + folder; }
    void Exporting(const QString& folder, int64_t done, int64_t total) override
    {
        calls << QStringLiteral("%1 %2/%3").arg(folder).arg(done).arg(total);
    }

    QStringList calls;
};

const QDate kToday(2024, 3, 5);  // the fixture's clock

QDateTime At(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(12, 0));
}

// One store "Personal" in the tree and in the data source; folders are added below it.
struct RunFixture {
    RunFixture(ExportFile::DeviceFactory factory = {})
        : fx(std::move(factory)), writers(fx.file.Writer(), fx.ui)
    {
        app = std::make_shared<memory::MemoryApplication>();
        store = &app->AddStore("Personal");
        fx.state.OutlookApp = app;
        tree.Add({}, QStringLiteral("\\Personal"), QStringLiteral("Personal"), QStringLiteral("today"));
        options.Today = kToday;
    }

    MemoryFolder& Folder(memory::TextArg nameArg, ItemKind type, bool checked = true,
                         const QString& parent = QStringLiteral("\\Personal"))
    {
        const QString& name = nameArg.value;
        MemoryFolder& parentFolder = parent == QLatin1String("\\Personal")
                                         ? *store
                                         : store->Folder(parent.section(u'\\', 2, 2));
        MemoryFolder& folder = parentFolder.AddFolder(name, type);
        TreeNode& node = tree.Add(parent, parent + u'\\' + name, name, ItemTypeName(type).toLower());
        tree.SetChecked(node, checked);
        return folder;
    }

    void Filter(const QString& periods, const QString& unit)
    {
        options.CheckDate = true;
        options.Periods = periods;
        options.PeriodType = unit;
    }

    bool Run()
    {
        ExportContext ctx{tree, fx.state, status, fx.ui, fx.file, writers, options};
        ctx.progress = &progress;
        const bool done = ExportCheckedFolders(ctx);
        summary = ctx.summary;
        return done;
    }

    twf::FileData Read() const { return twf::ReadExportFile(fx.Contents()); }

    QStringList Actions() const
    {
        QStringList actions;
        for (const auto& call : status.calls)
            if (!call.action.isEmpty())
                actions << call.action;
        return actions;
    }

    QStringList BoldKeys() const
    {
        QStringList keys;
        for (int i = 1; i <= tree.Count(); ++i)
            if (tree.Node(i).Bold())
                keys << tree.Node(i).Key();
        return keys;
    }

    test::ExportFixture fx;
    std::shared_ptr<memory::MemoryApplication> app;
    MemoryFolder* store = nullptr;
    FolderTree tree;
    test::RecordingStatus status;
    FakeWriters writers;
    ExportOptions options;
    RecordingProgress progress;
    ExportSummary summary;
};

QStringList L(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts)
        list << QString::fromUtf8(text);
    return list;
}

QStringList Subjects(const twf::EntryData& entry)
{
    QStringList subjects;
    for (const twf::RecordData& record : entry.records)
        subjects << record.fields.value(0);
    return subjects;
}

QStringList Keys(const twf::FileData& file)
{
    QStringList keys;
    for (const twf::EntryData& entry : file.entries)
        keys << entry.key;
    return keys;
}

void AddMails(MemoryFolder& folder, int count, const QString& prefix = QStringLiteral("m"))
{
    for (int i = 1; i <= count; ++i)
        folder.AddItem("MailItem").Set(Prop::Subject, prefix + QString::number(i)).Set(Prop::ReceivedTime, At(2024, 3, 1));
}

void WriteOldFile(const QString& path)
{
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("the previous export");
}

// The folders of one filter case, built in a folder of the case's kind.
struct FilterCase {
    const char* name;
    ItemKind type;
    std::function<void(MemoryFolder&)> build;
    int32_t count;
    QStringList written;
    int64_t leftOut;  // of the folder's kind, kept out by the period
};

const std::vector<FilterCase>& FilterCases()
{
    static const std::vector<FilterCase> cases = {
        {"contacts: counted by change, all written", ItemKind::Contact,
         [](MemoryFolder& f) {
             f.AddItem("ContactItem").Set(Prop::Subject, "recent").Set(Prop::LastModificationTime, At(2024, 3, 4));
             f.AddItem("ContactItem").Set(Prop::Subject, "old").Set(Prop::LastModificationTime, At(2023, 1, 1));
             f.AddItem("DistListItem").Set(Prop::Subject, "group").Set(Prop::LastModificationTime, At(2024, 3, 4));
         },
         1, L({"recent", "old"}), 0},
        {"appointments: start or end inside", ItemKind::Appointment,
         [](MemoryFolder& f) {
             f.AddItem("AppointmentItem").Set(Prop::Subject, "spans").Set(Prop::Start, At(2024, 2, 20)).Set(Prop::End, At(2024, 3, 1));
             f.AddItem("AppointmentItem").Set(Prop::Subject, "past").Set(Prop::Start, At(2024, 1, 1)).Set(Prop::End, At(2024, 1, 2));
             f.AddItem("AppointmentItem").Set(Prop::Subject, "future").Set(Prop::Start, At(2024, 4, 1)).Set(Prop::End, At(2024, 4, 1));
         },
         2, L({"spans", "future"}), 1},
        // A series counts while it has occurrences from the period's first day on; its record
        // keeps the series' own start.
        {"appointments: a series reaching into the period", ItemKind::Appointment,
         [](MemoryFolder& f) {
             const auto series = [&f](const char* subject, QDateTime start, bool recurring, QDateTime lastEnd) {
                 f.AddItem("AppointmentItem").Set(Prop::Subject, subject).Set(Prop::Start, start).Set(Prop::End, start.addSecs(3600))
                     .Set(Prop::IsRecurring, recurring).Set(Prop::PatternEndDate, lastEnd);
             };
             series("weekly since 2011", At(2011, 1, 3), true, outlook::NoDate());
             series("ended in 2012", At(2011, 1, 3), true, At(2012, 1, 2));
             series("last one inside", At(2023, 1, 2), true, At(2024, 3, 1));
             series("last one the day before", At(2023, 1, 2), true, At(2024, 2, 27));
             series("single, long ago", At(2023, 1, 2), false, At(2023, 1, 2));
         },
         2, L({"weekly since 2011", "last one inside"}), 3},
        {"journal: by last change, not by start", ItemKind::Journal,
         [](MemoryFolder& f) {
             f.AddItem("JournalItem").Set(Prop::Subject, "touched").Set(Prop::Start, At(2023, 5, 1)).Set(Prop::LastModificationTime, At(2024, 3, 5));
             f.AddItem("JournalItem").Set(Prop::Subject, "stale").Set(Prop::Start, At(2024, 3, 5)).Set(Prop::LastModificationTime, At(2023, 5, 1));
         },
         1, L({"touched"}), 1},
        {"mail: by received time, first day out", ItemKind::Mail,
         [](MemoryFolder& f) {
             f.AddItem("MailItem").Set(Prop::Subject, "edge").Set(Prop::ReceivedTime, At(2024, 2, 28));
             f.AddItem("MailItem").Set(Prop::Subject, "out").Set(Prop::ReceivedTime, At(2024, 2, 27)).Set(Prop::LastModificationTime, At(2024, 3, 5));
             f.AddItem("MeetingItem").Set(Prop::Subject, "invite").Set(Prop::ReceivedTime, At(2024, 3, 5));
         },
         1, L({"edge"}), 1},
        {"tasks: by last change", ItemKind::Task,
         [](MemoryFolder& f) {
             f.AddItem("TaskItem").Set(Prop::Subject, "new").Set(Prop::LastModificationTime, At(2024, 3, 1));
             f.AddItem("TaskItem").Set(Prop::Subject, "old").Set(Prop::LastModificationTime, At(2024, 1, 1)).Set(Prop::DueDate, At(2024, 3, 5));
         },
         1, L({"new"}), 1},
    };
    return cases;
}

}  // namespace

class TestExportRun : public QObject {
    Q_OBJECT

private slots:
    void noCheckedFolderGivesTheBareFile();
    void entriesFollowWithoutAGap();
    void caseTwinsKeepTheirOwnBlocks();
    void filterOffCountsTheWholeFolder();
    void filterOnSelectsByTheKindsDate_data();
    void filterOnSelectsByTheKindsDate();
    void unreadableItemsAreCountedButNotWritten();
    void folderGoneBetweenPassesKeepsOffsetZero_data();
    void folderGoneBetweenPassesKeepsOffsetZero();
    void interruptionKeepsThePreviousFile_data();
    void interruptionKeepsThePreviousFile();
    void failingEntryWriteInterrupts();
    void fileThatCannotBeOpened();
    void fileThatCannotTakeTheOldOnesPlace();
    void evenPercentagesOnly();
    void percentageFromTheFirstPass();
    void summaryOfTheRun_data();
    void summaryOfTheRun();
    void checkedFolderNotFoundIsAWarning();
    void itemMatchesFolder_data();
    void itemMatchesFolder();
};

void TestExportRun::noCheckedFolderGivesTheBareFile()
{
    RunFixture run;
    AddMails(run.Folder("Inbox", ItemKind::Mail, false), 3);
    run.fx.ui.ExpectNoMessages();

    QVERIFY(run.Run());
    QCOMPARE(run.fx.Contents().size(), 810);
    QCOMPARE(run.Read().folderCount, 0);
    QCOMPARE(run.writers.calls, 0);
    QCOMPARE(run.Actions(), L({"Exporting: initializing...", "Done exporting 0 items."}));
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
    run.Folder("Old", ItemKind::Mail).AddItem("MailItem").Set(Prop::ReceivedTime, At(2020, 1, 1));
    run.Folder("Contacts", ItemKind::Contact)
        .AddItem("ContactItem").Set(Prop::Subject, "Ann").Set(Prop::LastModificationTime, At(2024, 3, 1));

    QStringList boldAtStatus;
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
    QCOMPARE(contactsEntry.offset, inboxEntry.offset + 10 + inboxEntry.key.size());
    QCOMPARE(inboxEntry.kind, int(twf::KindCode(ItemKind::Mail)));
    QCOMPARE(inboxEntry.count, 2);
    QCOMPARE(contactsEntry.kind, int(twf::KindCode(ItemKind::Contact)));
    QCOMPARE(contactsEntry.count, 1);
    QCOMPARE(qint64(inboxEntry.blockOffset), contactsEntry.offset + 10 + contactsEntry.key.size());
    QCOMPARE(Subjects(inboxEntry), L({"m1", "m2"}));
    QCOMPARE(Subjects(contactsEntry), L({"Ann"}));
    const QByteArray bytes = run.fx.Contents();
    QCOMPARE(int(bytes.at(contactsEntry.blockOffset)), int(twf::KindCode(ItemKind::Contact)));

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

void TestExportRun::filterOffCountsTheWholeFolder()
{
    RunFixture run;
    MemoryFolder& inbox = run.Folder("Inbox", ItemKind::Mail);
    inbox.AddItem("MailItem").Set(Prop::Subject, "a").Set(Prop::ReceivedTime, At(2001, 1, 1));
    inbox.AddItem("MeetingItem").Set(Prop::Subject, "invite");
    inbox.AddItem("ReportItem").Set(Prop::Subject, "bounce");
    inbox.AddItem("MailItem").Set(Prop::Subject, "b").Fail(Prop::ReceivedTime, "not read without a filter");
    // The period's values do not matter while the box is clear.
    run.options.Periods = QStringLiteral("1");
    run.options.PeriodType = QStringLiteral("days");

    QVERIFY(run.Run());
    const twf::FileData file = run.Read();
    QCOMPARE(file.entries.size(), 1);
    QCOMPARE(file.entries.at(0).count, 4);
    QCOMPARE(Subjects(file.entries.at(0)), L({"a", "b"}));
    QCOMPARE(run.Actions().back(), QStringLiteral("Done exporting 2 items."));
}

void TestExportRun::filterOnSelectsByTheKindsDate_data()
{
    QTest::addColumn<int>("index");
    for (size_t i = 0; i < FilterCases().size(); ++i)
        QTest::newRow(FilterCases()[i].name) << int(i);
}

void TestExportRun::filterOnSelectsByTheKindsDate()
{
    QFETCH(int, index);
    const FilterCase& c = FilterCases()[size_t(index)];
    RunFixture run;
    run.Filter(QStringLiteral("1"), QStringLiteral("weeks"));
    c.build(run.Folder("Folder", c.type));

    QVERIFY(run.Run());
    const twf::FileData file = run.Read();
    QCOMPARE(file.entries.size(), 1);
    QCOMPARE(file.entries.at(0).count, c.count);
    QCOMPARE(Subjects(file.entries.at(0)), c.written);
    QCOMPARE(run.summary.leftOutByPeriod, c.leftOut);
    QCOMPARE(run.summary.periodDays, 7);
}

void TestExportRun::unreadableItemsAreCountedButNotWritten()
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
    QCOMPARE(Subjects(file.entries.at(0)), L({"m3"}));
    QCOMPARE(file.entries.at(1).count, 2);
    QVERIFY(file.entries.at(1).blockOffset != 0);
    QVERIFY(file.entries.at(1).records.isEmpty());
    QCOMPARE(run.Actions().back(), QStringLiteral("Done exporting 1 items."));
    // Items that could not be read at all are told once for their folder; those whose class or
    // date failed were read, and are passed over as the selection rules say.
    QCOMPARE(run.fx.ui.MessageTexts(),
             L({"2 items of the folder \\Personal\\Other could not be read and were not exported. The first:\nitem unreadable"}));
    QCOMPARE(run.fx.ui.Messages().at(0).icon, MsgIcon::Exclamation);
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
    QCOMPARE(file.entries.at(1).count, 2);
    QCOMPARE(file.entries.at(1).blockOffset, 0);
    QVERIFY(file.entries.at(1).records.isEmpty());
    QCOMPARE(Subjects(file.entries.at(0)), L({"a1", "a2"}));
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
    const QString evaluatingB = QStringLiteral("Evaluating B...");
    const QString exportingB = QStringLiteral("Exporting items in B...");
    QTest::newRow("cancel in the first pass") << evaluatingB << 0 << 0 << evaluatingB;
    QTest::newRow("cancel in the second pass") << exportingB << 0 << 3 << exportingB;
    QTest::newRow("failing writer") << QString() << 4 << 4 << exportingB;
}

void TestExportRun::interruptionKeepsThePreviousFile()
{
    QFETCH(QString, cancelAt);
    QFETCH(int, failAt);
    QFETCH(int, writes);
    QFETCH(QString, lastFolderStatus);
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
    QCOMPARE(actions.back(), QStringLiteral("Export interrupted by user."));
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
    QCOMPARE(run.Actions(), L({"Exporting: initializing...", "Evaluating Inbox...",
                                         "Export interrupted by user."}));
    QVERIFY(!run.fx.file.IsOpen());
}

void TestExportRun::fileThatCannotBeOpened()
{
    RunFixture run;
    AddMails(run.Folder("Inbox", ItemKind::Mail), 1);
    run.fx.settings.WriteSetting(keys::ProfileSection(QStringLiteral("Work")), keys::SyncPath,
                                 run.fx.dir.filePath(QStringLiteral("missing/folder/")));

    QVERIFY(!run.Run());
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
    QCOMPARE(run.Actions().back(), QStringLiteral("Export interrupted by user."));
    QVERIFY(!run.Actions().contains(QStringLiteral("Done exporting 1 items.")));
}

void TestExportRun::evenPercentagesOnly()
{
    RunFixture run;
    AddMails(run.Folder("Inbox", ItemKind::Mail), 200);
    QMap<int, double> shown;  // item number -> percent shown before it was written
    run.status.onStatus = [&] {
        const auto& call = run.status.calls.back();
        if (call.action.isEmpty() && call.percent)
            shown.insert(run.writers.calls + 1, *call.percent);
    };

    QVERIFY(run.Run());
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
    inbox.AddItem("MailItem").Set(Prop::Subject, "old").Set(Prop::ReceivedTime, At(2024, 1, 1));
    AddMails(run.Folder("Old", ItemKind::Mail), 0);
    run.fx.state.ItemsChecked = 0;

    QVERIFY(run.Run());
    QList<double> shown;
    for (const auto& call : run.status.calls)
        if (call.action.isEmpty() && call.percent)
            shown << *call.percent;
    QCOMPARE(shown, (QList<double>{50.0, 100.0}));  // 25 and 75 are odd
    QCOMPARE(run.progress.calls, L({"Evaluating Inbox", "Evaluating Old", "Inbox 1/4", "Inbox 2/4", "Inbox 3/4", "Inbox 4/4"}));
    QCOMPARE(run.writers.calls, 3);
}

// What the run came to, for every caller to show: the folders and records written, and what the
// period filter kept out, also of folders it emptied (no entry, so no second pass over them).
void TestExportRun::summaryOfTheRun_data()
{
    QTest::addColumn<bool>("filter");
    QTest::addColumn<int>("folders");
    QTest::addColumn<int>("items");
    QTest::addColumn<qint64>("leftOut");
    QTest::addColumn<int>("days");
    QTest::newRow("filter on") << true << 1 << 2 << qint64(5) << 14;
    QTest::newRow("filter off") << false << 3 << 7 << qint64(0) << 0;
}

void TestExportRun::summaryOfTheRun()
{
    QFETCH(bool, filter);
    QFETCH(int, folders);
    QFETCH(int, items);
    QFETCH(qint64, leftOut);
    QFETCH(int, days);
    RunFixture run;
    if (filter)
        run.Filter(QStringLiteral("2"), QStringLiteral("weeks"));
    MemoryFolder& inbox = run.Folder("Inbox", ItemKind::Mail);
    AddMails(inbox, 2);
    inbox.AddItem("MailItem").Set(Prop::Subject, "old").Set(Prop::ReceivedTime, At(2023, 1, 1));
    inbox.AddItem("MeetingItem").Set(Prop::Subject, "old invite").Set(Prop::ReceivedTime, At(2023, 1, 1));
    MemoryFolder& old = run.Folder("Old", ItemKind::Mail);
    for (int i = 0; i < 2; ++i)
        old.AddItem("MailItem").Set(Prop::ReceivedTime, At(2022, 6, 1));
    MemoryFolder& contacts = run.Folder("Contacts", ItemKind::Contact);
    for (int i = 0; i < 2; ++i)
        contacts.AddItem("ContactItem").Set(Prop::LastModificationTime, At(2020, 1, 1));
    contacts.AddItem("DistListItem").Set(Prop::LastModificationTime, At(2020, 1, 1));
    run.fx.ui.ExpectNoMessages();

    QVERIFY(run.Run());
    QCOMPARE(run.summary.result, ExportResult::Completed);
    QCOMPARE(run.summary.folders, folders);
    QCOMPARE(run.summary.items, items);
    QCOMPARE(run.summary.leftOutByPeriod, leftOut);
    QCOMPARE(run.summary.periodDays, days);
    QCOMPARE(run.summary.ending, QStringLiteral("Done exporting %1 items.").arg(items));
    QVERIFY(!run.summary.HasWarnings());
    QCOMPARE(run.summary.ExitCode(), 0);
}

// A checked folder that the source no longer has (the tree was built from the profile alone) is
// passed over as before, and named among the warnings.
void TestExportRun::checkedFolderNotFoundIsAWarning()
{
    RunFixture run;
    AddMails(run.Folder("Inbox", ItemKind::Mail), 1);
    run.tree.SetChecked(run.tree.Add(QStringLiteral("\\Personal"), QStringLiteral("\\Personal\\Gone"),
                                     QStringLiteral("Gone"), QStringLiteral("mail")),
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

void TestExportRun::itemMatchesFolder_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<int>("folderType");
    QTest::addColumn<bool>("matches");
    QTest::newRow("mail") << QStringLiteral("MailItem") << int(ItemKind::Mail) << true;
    QTest::newRow("meeting request among mail") << QStringLiteral("MeetingItem") << int(ItemKind::Mail) << false;
    QTest::newRow("report among mail") << QStringLiteral("ReportItem") << int(ItemKind::Mail) << false;
    QTest::newRow("contact") << QStringLiteral("ContactItem") << int(ItemKind::Contact) << true;
    QTest::newRow("distribution list") << QStringLiteral("DistListItem") << int(ItemKind::Contact) << false;
    QTest::newRow("letter case ignored") << QStringLiteral("mailitem") << int(ItemKind::Mail) << true;
    QTest::newRow("name just the kind") << QStringLiteral("Task") << int(ItemKind::Task) << true;
    QTest::newRow("name shorter than the kind") << QStringLiteral("Not") << int(ItemKind::Note) << false;
    QTest::newRow("longer name beginning with the kind") << QStringLiteral("TaskRequestItem") << int(ItemKind::Task) << true;
    QTest::newRow("appointment in a journal") << QStringLiteral("AppointmentItem") << int(ItemKind::Journal) << false;
    QTest::newRow("any class in a folder of a kind without a name") << QStringLiteral("MailItem") << 9 << true;
}

void TestExportRun::itemMatchesFolder()
{
    QFETCH(QString, className);
    QFETCH(int, folderType);
    QFETCH(bool, matches);
    auto app = std::make_shared<memory::MemoryApplication>();
    app->AddStore("S").AddFolder("F", static_cast<ItemKind>(folderType)).AddItem(className);
    const auto folder = app->SessionFolders()->Item(1)->GetFolders()->Item(1);
    const auto item = folder->GetItems()->Item(1);
    QCOMPARE(ItemMatchesFolder(item.get(), folder.get()), matches);
    QVERIFY(!ItemMatchesFolder(nullptr, folder.get()));
    QVERIFY(!ItemMatchesFolder(item.get(), nullptr));
}

QTEST_GUILESS_MAIN(TestExportRun)
#include "tst_exportrun.moc"
