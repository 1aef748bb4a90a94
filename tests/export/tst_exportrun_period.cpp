// Which items a run counts and writes: the period filter by each kind's own date, what it
// kept out, and the items that belong to a folder of a kind.

#include "export/ExportRun.h"
#include "support/Watchdog.h"
#include "tests/export/RunFixture.h"

#include <QtTest>
#include <optional>

using namespace tw;
using namespace tw::test;

namespace {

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

class TestExportRunPeriod : public QObject {
    Q_OBJECT

private slots:
    // Large folders are read ahead on threads, where a fault shows as a deadlock: each case has
    // its time, and names itself when over it.
    void init() { watchdog_.emplace(); }
    void cleanup() { watchdog_.reset(); }

    void filterOffCountsTheWholeFolder();
    void filterOnSelectsByTheKindsDate_data();
    void filterOnSelectsByTheKindsDate();
    void writePassReadsOnlyWhatItMayWrite_data();
    void writePassReadsOnlyWhatItMayWrite();
    void folderChangedBetweenPassesKeepsVerdictsByItem_data();
    void folderChangedBetweenPassesKeepsVerdictsByItem();
    void repeatCountReadsNoItemTheCacheKnows_data();
    void repeatCountReadsNoItemTheCacheKnows();
    void summaryOfTheRun_data();
    void summaryOfTheRun();
    void itemMatchesFolder_data();
    void itemMatchesFolder();

private:
    std::optional<test::Watchdog> watchdog_;
};

void TestExportRunPeriod::filterOffCountsTheWholeFolder()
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

void TestExportRunPeriod::filterOnSelectsByTheKindsDate_data()
{
    QTest::addColumn<int>("index");
    for (size_t i = 0; i < FilterCases().size(); ++i)
        QTest::newRow(FilterCases()[i].name) << int(i);
}

void TestExportRunPeriod::filterOnSelectsByTheKindsDate()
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

// The first pass reads every item's class and dates once; the second reads again only the items
// it may write: those the first pass counted, and every contact of the kind (all are written).
// Whatever it passes over unread is still told as left out where the period kept it out.
void TestExportRunPeriod::writePassReadsOnlyWhatItMayWrite_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("large");  // mails in the folder besides the case's items
    QTest::addColumn<bool>("shared");  // its items may be read through several collections
    for (size_t i = 0; i < FilterCases().size(); ++i)
        QTest::newRow(FilterCases()[i].name) << int(i) << 0 << false;
    // A folder large enough to be read ahead on two threads, its mails alternately in and out.
    QTest::newRow("a large mail folder") << 4 << 1200 << false;
    // ... and one whose items the count shares out between threads of their own.
    QTest::newRow("a large mail folder, shared") << 4 << 1200 << true;
}

void TestExportRunPeriod::writePassReadsOnlyWhatItMayWrite()
{
    QFETCH(int, index);
    QFETCH(int, large);
    QFETCH(bool, shared);
    const FilterCase& c = FilterCases()[size_t(index)];
    RunFixture run;
    run.Filter(QStringLiteral("1"), QStringLiteral("weeks"));
    MemoryFolder& folder = run.Folder("Folder", c.type);
    folder.shared = shared;
    c.build(folder);
    QStringList written = c.written;
    for (int i = 1; i <= large; ++i) {
        const QString subject = QStringLiteral("bulk %1").arg(i);
        folder.AddItem("MailItem").Set(Prop::Subject, subject).Set(Prop::ReceivedTime, i % 2 ? At(2024, 3, 4) : At(2023, 3, 4));
        if (i % 2)
            written << subject;
    }
    run.fx.ui.ExpectNoMessages();

    QVERIFY(run.Run());
    const twf::FileData file = run.Read();
    QCOMPARE(file.entries.at(0).count, c.count + large / 2);
    QCOMPARE(Subjects(file.entries.at(0)), written);
    QCOMPARE(run.summary.leftOutByPeriod, c.leftOut + large / 2);
    for (const auto& item : folder.items) {
        const QString subject = std::get<QString>(item->values.at(Prop::Subject));
        QVERIFY2(item->datesFetches == 1, qPrintable(subject));
        QVERIFY2(item->wholeFetches == (written.contains(subject) ? 1 : 0), qPrintable(subject));
    }
    // Every item visited, read or not, moves the progress on.
    QCOMPARE(run.progress.calls.size(), 1 + static_cast<int>(folder.items.size()));
}

// The count of a first run with the cache keeps what a repeat needs, on threads of its own or
// not: the repeat reads no item for its class and dates again, and writes the same file.
void TestExportRunPeriod::repeatCountReadsNoItemTheCacheKnows_data()
{
    QTest::addColumn<bool>("shared");
    QTest::newRow("read ahead") << false;
    QTest::newRow("shared between threads") << true;
}

void TestExportRunPeriod::repeatCountReadsNoItemTheCacheKnows()
{
    QFETCH(bool, shared);
    QTemporaryDir cacheDir;
    QVERIFY(cacheDir.isValid());
    const auto exportOnce = [&](RunFixture& run) -> MemoryFolder& {
        run.cache = ItemCacheSetup{true, cacheDir.path(), QByteArrayLiteral("fingerprint")};
        run.Filter(QStringLiteral("1"), QStringLiteral("weeks"));
        MemoryFolder& inbox = run.Folder("Inbox", ItemKind::Mail);
        inbox.shared = shared;
        // In and out of the period by turns, every third an invitation.
        for (int i = 1; i <= 1200; ++i)
            inbox.AddItem(i % 3 ? "MailItem" : "MeetingItem")
                .Set(Prop::Subject, QStringLiteral("mail %1").arg(i))
                .Set(Prop::ReceivedTime, i % 2 ? At(2024, 3, 4) : At(2023, 3, 4))
                .stamp = "stamp " + QByteArray::number(i);
        return inbox;
    };
    RunFixture first;
    const MemoryFolder& read = exportOnce(first);
    QVERIFY(first.Run());
    RunFixture again;
    const MemoryFolder& known = exportOnce(again);
    QVERIFY(again.Run());

    QCOMPARE(again.fx.Contents(), first.fx.Contents());
    QCOMPARE(again.Read().entries.at(0).count, 400);
    for (size_t i = 0; i < known.items.size(); ++i) {
        QVERIFY2(read.items[i]->datesFetches == 1, qPrintable(QString::number(i + 1)));
        QVERIFY2(known.items[i]->datesFetches == 0, qPrintable(QString::number(i + 1)));
    }
}

// A folder whose items change between the passes keeps the first pass's verdicts with the items
// they were made for, wherever the change moves them: an item passed over is passed over again
// without being read, and one the first pass did not see is read and decided. The count may stay
// the same (a mail expunged and another delivered by a sync tool running during the export).
void TestExportRunPeriod::folderChangedBetweenPassesKeepsVerdictsByItem_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QList<int>>("wholeFetches");  // of the folder's items after the change
    QTest::addColumn<qint64>("leftOut");
    QTest::newRow("item added") << QStringLiteral("add") << L({"in 1", "in 2", "arrived"}) << QList<int>{1, 0, 1, 1}
                                << qint64(1);
    QTest::newRow("item removed") << QStringLiteral("remove") << L({"in 2"}) << QList<int>{0, 1} << qint64(1);
    QTest::newRow("old one expunged, new one delivered")
        << QStringLiteral("expunge and deliver") << L({"in 1", "in 2", "arrived"}) << QList<int>{1, 1, 1} << qint64(0);
    QTest::newRow("in-period one expunged, old one delivered")
        << QStringLiteral("swap") << L({"in 2"}) << QList<int>{0, 1, 1} << qint64(2);
    QTest::newRow("unchanged") << QString() << L({"in 1", "in 2"}) << QList<int>{1, 0, 1} << qint64(1);
}

void TestExportRunPeriod::folderChangedBetweenPassesKeepsVerdictsByItem()
{
    QFETCH(QString, change);
    QFETCH(QStringList, written);
    QFETCH(QList<int>, wholeFetches);
    QFETCH(qint64, leftOut);
    RunFixture run;
    run.Filter(QStringLiteral("1"), QStringLiteral("weeks"));
    AddMails(run.Folder("A", ItemKind::Mail), 1, QStringLiteral("a"));
    MemoryFolder& b = run.Folder("B", ItemKind::Mail);
    b.AddItem("MailItem").Set(Prop::Subject, "in 1").Set(Prop::ReceivedTime, At(2024, 3, 4));
    b.AddItem("MailItem").Set(Prop::Subject, "out").Set(Prop::ReceivedTime, At(2023, 3, 4));
    b.AddItem("MailItem").Set(Prop::Subject, "in 2").Set(Prop::ReceivedTime, At(2024, 3, 4));
    run.writers.onWrite = [&] {
        if (run.writers.calls != 1)
            return;
        if (change == QLatin1String("add")) {
            b.AddItem("MailItem").Set(Prop::Subject, "arrived").Set(Prop::ReceivedTime, At(2024, 3, 5));
        } else if (change == QLatin1String("remove")) {
            b.RemoveItem(1);
        } else if (change == QLatin1String("expunge and deliver")) {
            b.RemoveItem(2);
            b.AddItem("MailItem").Set(Prop::Subject, "arrived").Set(Prop::ReceivedTime, At(2024, 3, 5));
        } else if (change == QLatin1String("swap")) {
            // "out" moves to where "in 1" was, and an old mail is delivered at the end.
            b.RemoveItem(1);
            b.AddItem("MailItem").Set(Prop::Subject, "old").Set(Prop::ReceivedTime, At(2023, 1, 1));
        }
    };

    QVERIFY(run.Run());
    const twf::FileData file = run.Read();
    QCOMPARE(file.entries.at(1).count, 2);  // as the first pass found it
    QCOMPARE(Subjects(file.entries.at(1)), written);
    QList<int> fetched;
    for (const auto& item : b.items)
        fetched << item->wholeFetches.load();
    QCOMPARE(fetched, wholeFetches);
    QCOMPARE(run.summary.leftOutByPeriod, leftOut);
    QCOMPARE(run.summary.ExitCode(), 0);
}

// What the run came to, for every caller to show: the folders and records written, what the
// period filter kept out, also of folders it emptied (no entry, so no second pass over them), and
// the items of another kind than their folder's, which no record holds.
void TestExportRunPeriod::summaryOfTheRun_data()
{
    QTest::addColumn<bool>("filter");
    QTest::addColumn<int>("folders");
    QTest::addColumn<int>("items");
    QTest::addColumn<qint64>("leftOut");
    QTest::addColumn<int>("days");
    QTest::addColumn<qint64>("otherKind");
    QTest::newRow("filter on") << true << 1 << 2 << qint64(5) << 14 << qint64(1);
    QTest::newRow("filter off") << false << 3 << 7 << qint64(0) << 0 << qint64(2);
}

void TestExportRunPeriod::summaryOfTheRun()
{
    QFETCH(bool, filter);
    QFETCH(int, folders);
    QFETCH(int, items);
    QFETCH(qint64, leftOut);
    QFETCH(int, days);
    QFETCH(qint64, otherKind);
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
    QCOMPARE(run.summary.leftOutByKind, otherKind);
    QCOMPARE(run.summary.ending, QStringLiteral("Done exporting %1 items.").arg(items));
    QVERIFY(!run.summary.HasWarnings());
    QCOMPARE(run.summary.ExitCode(), 0);
}

void TestExportRunPeriod::itemMatchesFolder_data()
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

void TestExportRunPeriod::itemMatchesFolder()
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

QTEST_GUILESS_MAIN(TestExportRunPeriod)
#include "tst_exportrun_period.moc"
