// The export with the period filter on, over real files of every kind: each folder's entry holds
// the count of its first pass, which reads only the items' classes and dates, and its block the
// records of the second, which reads the items whole. Dates lie just inside and just outside the
// period, in the local zone, in other zones and in file times.

#include "export/ExportCommand.h"
#include "format/ExportReader.h"
#include "records/modExportBin.h"
#include "sources/pimdir/PimDir.h"
#include "tests/e2e/WindowlessRun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>

using namespace tw;

namespace {

// The period: 10 days up to 20 January 2026, so from 11 January, 00:00 local time (Amsterdam,
// UTC+1 in winter) on.
const QDateTime kNow(QDate(2026, 1, 20), QTime(8, 15));

// A temporary directory holding the store's files. The test declares it ahead of the run, so it is
// destroyed after it and the files are still there when the export's second pass reads them whole.
class PeriodStore {
public:
    // The store is a subfolder that does not exist until the first write makes its path.
    QString Root() const { return dir_.filePath(QStringLiteral("store")); }

    // Writes the file; with `modified`, dated then (local time).
    void Write(const QString& relative, const QByteArray& data, const QDateTime& modified = {}) const
    {
        const QString path = Root() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(data), data.size());
        // Closed before the time is set: data still buffered would be flushed at close and give
        // the file the present time again.
        file.close();
        // Without a valid date the file keeps the time of writing, which suits items that carry a
        // date of their own.
        if (modified.isValid()) {
            // Access and modification time are both set, in whole seconds.
            const struct timespec times[2] = {{modified.toSecsSinceEpoch(), 0}, {modified.toSecsSinceEpoch(), 0}};
            QCOMPARE(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        }
    }

    // The head must end with its own line end: the one added here then makes the blank line that
    // separates headers from body.
    void Mail(const QString& name, const QByteArray& head, const QByteArray& body = "Text.\n", const QDateTime& modified = {}) const
    {
        // A Maildir folder consists of cur, new and tmp. Write makes cur along with the file, so
        // the two that stay empty are made here.
        QDir().mkpath(Root() + QLatin1String("/Inbox/new"));
        QDir().mkpath(Root() + QLatin1String("/Inbox/tmp"));
        Write(QStringLiteral("Inbox/cur/") + name + QLatin1String(":2,S"), head + "\n" + body, modified);
    }

private:
    QTemporaryDir dir_;
};

// The components must end in CRLF themselves, as END:VCALENDAR follows them directly.
QByteArray Ics(const QByteArray& components)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + components + "END:VCALENDAR\r\n";
}

// In January the STANDARD part applies, five hours behind UTC and so six behind the local zone:
// 18:30 in New York is 00:30 the next day here.
const QByteArray kNewYork =
    "BEGIN:VTIMEZONE\r\nTZID:America/New_York\r\nBEGIN:STANDARD\r\nDTSTART:19701101T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nEND:STANDARD\r\n"
    "BEGIN:DAYLIGHT\r\nDTSTART:19700308T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\nTZOFFSETFROM:-0500\r\n"
    "TZOFFSETTO:-0400\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";

// Besides the dates in `lines`, each event has an escaped comma, a folded description, an attendee
// and an alarm with a DESCRIPTION of its own, so a pass that wants only class and dates has other
// text to get past.
QByteArray Event(const QByteArray& uid, const QByteArray& lines)
{
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20260101T080000Z\r\nSUMMARY:" + uid
        + "\r\nDESCRIPTION:Agenda\\, folded\r\n  over two lines\r\nATTENDEE;CN=Anna:mailto:anna@example.com\r\n" + lines
        + "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nDESCRIPTION:Soon\r\nEND:VALARM\r\nEND:VEVENT\r\n";
}

// One component of the given kind, VTODO or VJOURNAL here. With empty `lines` it has no date at
// all, which leaves the file's time to decide.
QByteArray Entry(const QByteArray& kind, const QByteArray& uid, const QByteArray& lines)
{
    return "BEGIN:" + kind + "\r\nUID:" + uid + "\r\nSUMMARY:" + uid + "\r\nDESCRIPTION:Some words.\r\n" + lines + "END:" + kind + "\r\n";
}

// The folded NOTE puts a continuation line ahead of the REV that `lines` may bring.
QByteArray Card(const QByteArray& name, const QByteArray& lines)
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + name + "\r\nN:" + name + ";;;;\r\nEMAIL:x@example.com\r\n"
        + "NOTE:Met at the\r\n  harbour.\r\n" + lines + "END:VCARD\r\n";
}

// Dated 15 January, well inside the period, so where it is missing from a count its kind is the
// reason and not its date. It holds headers and body in one, for use in a mail file as well as in
// the mbox.
const QByteArray kInvitation =
    "Date: Thu, 15 Jan 2026 09:00:00 +0100\nSubject: Review\nMIME-Version: 1.0\n"
    "Content-Type: multipart/alternative; boundary=\"b\"\n\n--b\nContent-Type: text/plain\n\nJoin us.\n"
    "--b\nContent-Type: text/calendar; charset=utf-8\n\nBEGIN:VCALENDAR\nMETHOD:REQUEST\nEND:VCALENDAR\n--b--\n";

// A time in the machine's own zone. The worked times in the store hold for UTC+1.
QDateTime Local(int month, int day, int hour, int minute)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute));
}

// The store: in each folder, items whose date falls on 11 January (in) or on 10 January (out).
void WriteStore(const PeriodStore& store)
{
    // Mail: the topmost Received header, else Date, else the file's time.
    store.Mail(QStringLiteral("1"), "Date: Sun, 11 Jan 2026 00:30:00 +0100\nSubject: in\n");
    // Half an hour before the period starts, as the mail above is half an hour after it.
    store.Mail(QStringLiteral("2"), "Date: Sat, 10 Jan 2026 23:30:00 +0100\nSubject: out\n");
    // 23:30 UTC is 00:30 on 11 January local time, so the day as written in the header would give
    // the wrong answer.
    store.Mail(QStringLiteral("3"), "Date: Sat, 10 Jan 2026 23:30:00 +0000\nSubject: in, by its zone\n");
    // The upper Received header alone is inside the period; taking the lower one or Date would put
    // this mail out.
    store.Mail(QStringLiteral("4"),
               "Received: by mx.example; Sun, 11 Jan 2026 08:00:00 +0100\nReceived: by relay.example; Fri, 2 Jan 2026 "
               "08:00:00 +0100\nDate: Thu, 1 Jan 2026 08:00:00 +0100\nSubject: in, by arrival\n");
    // The reverse case: Date is inside, but the arrival on 10 January at 22:00 decides.
    store.Mail(QStringLiteral("5"),
               "Received: by mx.example; Sat, 10 Jan 2026 22:00:00 +0100\nDate: Thu, 15 Jan 2026 08:00:00 +0100\n"
               "Subject: out, by arrival\n");
    store.Mail(QStringLiteral("6"),
               "Date: Mon, 12 Jan 2026 10:00:00 +0100\r\nSubject: in, with a file\r\nMIME-Version: 1.0\r\n"
               "Content-Type: multipart/mixed; boundary=\"m\"\r\n",
               "--m\r\nContent-Type: text/plain\r\n\r\nThe costs.\r\n--m\r\nContent-Type: text/csv; name=\"c.csv\"\r\n"
               "Content-Disposition: attachment; filename=\"c.csv\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
               "YSxiCjEsMgo=\r\n--m--\r\n");
    store.Mail(QStringLiteral("7"), "Subject: in, by the file's time\n", "Text.\n", Local(1, 11, 0, 30));
    store.Mail(QStringLiteral("8"), "Subject: out, by the file's time\n", "Text.\n", Local(1, 10, 23, 30));
    // Counted neither in the first pass nor among the records, which leaves mails 1, 3, 4, 6 and
    // 7: the 5/5 expected of the Inbox.
    store.Mail(QStringLiteral("9"), kInvitation, {});

    // A folder large enough to be counted on two threads, its mails alternately in and out.
    QDir().mkpath(store.Root() + QLatin1String("/Archive/new"));
    QDir().mkpath(store.Root() + QLatin1String("/Archive/tmp"));
    const QDateTime midnight = Local(1, 11, 0, 0);
    for (int i = 0; i < 1200; ++i) {
        // Even numbers run forward from midnight to 19:58 on 11 January, odd ones back from 23:59
        // to 04:01 on the 10th: 600 on each side. Mail 0 falls exactly on midnight and must count,
        // so the start of the period is inclusive.
        const QDateTime when = i % 2 == 0 ? midnight.addSecs(60 * i) : midnight.addSecs(-60 * i);
        store.Write(QStringLiteral("Archive/cur/%1:2,S").arg(i, 4, 10, QLatin1Char('0')),
                    "Date: " + when.toString(Qt::RFC2822Date).toLatin1() + "\nSubject: mail " + QByteArray::number(i)
                        + "\n\nText.\n");
    }

    // Four messages, two of them expected. The third has no Date and goes by the file's time, 12
    // January, although its separator line says the 10th. The quoted ">From" line is body text and
    // must not start another message.
    store.Write(QStringLiteral("Box.mbox"),
                "From a@example.com Sun Jan 11 00:30:00 2026\nDate: Sun, 11 Jan 2026 00:30:00 +0100\nSubject: in\n\n"
                ">From the quay.\n\n"
                "From a@example.com Sat Jan 10 23:30:00 2026\nDate: Sat, 10 Jan 2026 23:30:00 +0100\nSubject: out\n\nx\n\n"
                "From a@example.com Sat Jan 10 23:30:00 2026\nSubject: no date: the file's time\n\nx\n\n"
                "From a@example.com Sat Jan 10 23:30:00 2026\n"
                + kInvitation + "\n",
                Local(1, 12, 9, 0));

    // Ends at 23:45 UTC, 00:45 on 11 January local time.
    store.Write(QStringLiteral("Calendar/1.ics"), Ics(Event("in", "DTSTART:20260110T233000Z\r\nDTEND:20260110T234500Z\r\n")));
    // Ends at 22:45 UTC, 23:45 on 10 January local time.
    store.Write(QStringLiteral("Calendar/2.ics"), Ics(Event("out", "DTSTART:20260110T220000Z\r\nDTEND:20260110T224500Z\r\n")));
    // Starts at 00:30 local time on the 11th; the end has to be worked out from the duration,
    // giving 00:45.
    store.Write(QStringLiteral("Calendar/3.ics"),
                Ics(kNewYork + Event("in-ny", "DTSTART;TZID=America/New_York:20260110T183000\r\nDURATION:PT15M\r\n")));
    // Ends at 17:00 in New York, which is 23:00 on 10 January here.
    store.Write(QStringLiteral("Calendar/4.ics"),
                Ics(kNewYork + Event("out-ny", "DTSTART;TZID=America/New_York:20260110T163000\r\n"
                                               "DTEND;TZID=America/New_York:20260110T170000\r\n")));
    // A day's event ends at the midnight after it.
    store.Write(QStringLiteral("Calendar/5.ics"),
                Ics(Event("in-day", "DTSTART;VALUE=DATE:20260110\r\nDTEND;VALUE=DATE:20260111\r\n")));
    // Ends at 00:00 on 10 January, a full day short of the period.
    store.Write(QStringLiteral("Calendar/6.ics"),
                Ics(Event("out-day", "DTSTART;VALUE=DATE:20260109\r\nDTEND;VALUE=DATE:20260110\r\n")));
    // Series: by their last occurrence.
    store.Write(QStringLiteral("Calendar/7.ics"),
                Ics(Event("in-weekly", "DTSTART:20251201T090000Z\r\nDTEND:20251201T100000Z\r\n"
                                       "RRULE:FREQ=WEEKLY;UNTIL=20260112T090000Z\r\n")));
    // The sixth Monday from 1 December is 5 January, so the series is over before the period. The
    // one above goes on to its seventh, 12 January.
    store.Write(QStringLiteral("Calendar/8.ics"),
                Ics(Event("out-weekly", "DTSTART:20251201T090000Z\r\nDTEND:20251201T100000Z\r\n"
                                        "RRULE:FREQ=WEEKLY;COUNT=6\r\n")));
    // A rule with neither COUNT nor UNTIL has no last occurrence, so the series is in however old
    // its start. With files 1, 3, 5 and 7 that makes the calendar's five.
    store.Write(QStringLiteral("Calendar/9.ics"), Ics(Event("in-forever", "DTSTART;VALUE=DATE:20200101\r\nRRULE:FREQ=YEARLY\r\n")));

    // Tasks and journal entries: their last change, else the file's time.
    store.Write(QStringLiteral("Tasks/1.ics"), Ics(Entry("VTODO", "in", "LAST-MODIFIED:20260110T233000Z\r\n")));
    // Changed at 23:30 local time on the 10th. The due date inside the period must not bring the
    // task in.
    store.Write(QStringLiteral("Tasks/2.ics"), Ics(Entry("VTODO", "out", "LAST-MODIFIED:20260110T223000Z\r\nDUE:20260130T100000Z\r\n")));
    store.Write(QStringLiteral("Tasks/3.ics"), Ics(Entry("VTODO", "in-file", "")), Local(1, 11, 0, 30));
    store.Write(QStringLiteral("Tasks/4.ics"), Ics(Entry("VTODO", "out-file", "")), Local(1, 10, 23, 30));
    // Two entries in one file, judged one by one. Each start date lies on the other side of the
    // boundary from its last change, so going by DTSTART would swap the two.
    store.Write(QStringLiteral("Journal/1.ics"),
                Ics(Entry("VJOURNAL", "in", "DTSTART:20251201T090000Z\r\nLAST-MODIFIED:20260110T233000Z\r\n")
                    + Entry("VJOURNAL", "out", "DTSTART:20260115T090000Z\r\nLAST-MODIFIED:20260110T223000Z\r\n")));

    store.Write(QStringLiteral("Notes/in.txt"), "In\n", Local(1, 11, 0, 30));
    store.Write(QStringLiteral("Notes/out.md"), "# Out\n", Local(1, 10, 23, 30));

    // Contacts are counted by their last change; all of them are written.
    store.Write(QStringLiteral("Contacts/all.vcf"),
                Card("In", "REV:20260110T233000Z\r\n") + Card("Out", "REV:20260110T223000Z\r\n")
                    + "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nFN:Team\r\nREV:20260115T000000Z\r\nEND:VCARD\r\n");
    // Has no REV, so the file's time makes it the second contact counted. The card "Out" is the
    // third one written; the group is neither counted nor written, though its REV is inside the
    // period.
    store.Write(QStringLiteral("Contacts/file.vcf"), Card("In, by the file's time", ""), Local(1, 11, 0, 30));
}

}  // namespace

namespace {

// The program's record writers, with a change to the store made before the first record: a
// sync tool at work while the export runs.
class ChangingWriters final : public RecordWriters {
public:
    ChangingWriters(std::unique_ptr<RecordWriters> writers, std::function<void()> change)
        : writers_(std::move(writers)), change_(std::move(change))
    {
    }
    bool WriteItem(ItemKind kind, outlook::Item* item) override
    {
        if (const auto change = std::exchange(change_, nullptr))
            change();
        return writers_->WriteItem(kind, item);
    }
    int32_t AttachmentsSaved() const override { return writers_->AttachmentsSaved(); }
    QList<ExportWarning> TakeWarnings() override { return writers_->TakeWarnings(); }
    SnapshotScope ItemReads(ItemKind kind) const override { return writers_->ItemReads(kind); }

private:
    std::unique_ptr<RecordWriters> writers_;
    std::function<void()> change_;
};

QByteArray MboxMail(const QByteArray& date, const QByteArray& subject, const char* status = "0001")
{
    return "From a@example.com Sun Jan 11 00:30:00 2026\nX-Mozilla-Status: " + QByteArray(status) + "\nDate: " + date
           + "\nSubject: " + subject + "\n\nText.\n\n";
}

const QByteArray kIn = "Mon, 12 Jan 2026 10:00:00 +0100";
const QByteArray kOut = "Thu, 1 Jan 2026 10:00:00 +0100";

using Change = std::function<void(const PeriodStore&)>;

// A profile that exports the last 10 days.
ProfileOptions LastTenDays()
{
    ProfileOptions options;
    options.CheckDate = CheckState::Checked;
    options.Periods = QStringLiteral("10");
    options.PeriodType = QStringLiteral("Days");
    return options;
}

}  // namespace

Q_DECLARE_METATYPE(Change)

class TestE2EPeriod : public QObject {
    Q_OBJECT

private slots:
    void countsAreWhatTheBlocksHold();
    void folderChangedBetweenThePassesLosesNothing_data();
    void folderChangedBetweenThePassesLosesNothing();
};

void TestE2EPeriod::countsAreWhatTheBlocksHold()
{
    PeriodStore store;
    WriteStore(store);
    test::WindowlessRun run(QStringLiteral("Period"), kNow);
    QVERIFY(run.dir.isValid());
    QVERIFY(BrowseOutlook(run.treeCtx, [&store] { return pimdir::OpenPimDirStores({store.Root()}); }));
    run.CheckAll();

    WindowlessExportHost host(LastTenDays());
    ExportCommand command(run.treeCtx, run.settings, run.clock, MakeExportBin, host);
    QCOMPARE(command.DoExport(true), ExportResult::Completed);

    QFile file(run.dir.filePath(QStringLiteral("Period.twf")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const twf::FileData data = twf::ReadExportFile(file.readAll());
    QStringList found;
    for (const twf::EntryData& entry : data.entries)
        found << QStringLiteral("%1 %2/%3").arg(entry.key.section(QLatin1Char('\\'), -1)).arg(entry.count).arg(entry.records.size());
    found.sort();
    // Every folder's count is what its block holds; contacts are counted by their last change
    // alone, and written all.
    QCOMPARE(found.join(QLatin1String(", ")),
             QStringLiteral("Archive 600/600, Box 2/2, Calendar 5/5, Contacts 2/3, Inbox 5/5, Journal 1/1, Notes 1/1, Tasks 2/2"));
}

// A folder that changes between the passes while its count stays the same (an old mail expunged,
// a new one delivered) gives every mail of the period, the new one too: what the first pass left
// out goes by the mail it was decided for, not by where the mail stood.
void TestE2EPeriod::folderChangedBetweenThePassesLosesNothing_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<Change>("change");
    QTest::newRow("Maildir") << QStringLiteral("B") << Change([](const PeriodStore& store) {
        QVERIFY(QFile::remove(store.Root() + QLatin1String("/B/cur/2:2,S")));
        store.Write(QStringLiteral("B/new/4"), "Date: " + kIn + "\nSubject: arrived\n\nText.\n");
    });
    QTest::newRow("mbox") << QStringLiteral("C") << Change([](const PeriodStore& store) {
        // Thunderbird marks the mail deleted where it lies and appends the new one.
        QFile file(store.Root() + QLatin1String("/C.mbox"));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray mbox = file.readAll();
        const qsizetype old = mbox.indexOf("Subject: out");
        QVERIFY(old > 0);
        const qsizetype status = mbox.lastIndexOf("X-Mozilla-Status: 0001", old);
        mbox.replace(status, 22, "X-Mozilla-Status: 0009");
        mbox += MboxMail(kIn, "arrived");
        QVERIFY(file.seek(0));
        QCOMPARE(file.write(mbox), mbox.size());
    });
}

void TestE2EPeriod::folderChangedBetweenThePassesLosesNothing()
{
    QFETCH(QString, folder);
    QFETCH(Change, change);
    PeriodStore store;
    store.Write(QStringLiteral("A/cur/1:2,S"), "Date: " + kIn + "\nSubject: first\n\nText.\n");
    for (const char* sub : {"/A/new", "/A/tmp", "/B/new", "/B/tmp"})
        QDir().mkpath(store.Root() + QLatin1String(sub));
    store.Write(QStringLiteral("B/cur/1:2,S"), "Date: " + kIn + "\nSubject: in 1\n\nText.\n");
    store.Write(QStringLiteral("B/cur/2:2,S"), "Date: " + kOut + "\nSubject: out\n\nText.\n");
    store.Write(QStringLiteral("B/cur/3:2,S"), "Date: " + kIn + "\nSubject: in 2\n\nText.\n");
    store.Write(QStringLiteral("C.mbox"), MboxMail(kIn, "in 1") + MboxMail(kOut, "out") + MboxMail(kIn, "in 2"));
    test::WindowlessRun run(QStringLiteral("Changed"), kNow);
    QVERIFY(run.dir.isValid());
    QVERIFY(BrowseOutlook(run.treeCtx, [&store] { return pimdir::OpenPimDirStores({store.Root()}); }));
    run.CheckAll();

    WindowlessExportHost host(LastTenDays());
    const RecordWritersFactory writers = [&](twf::FileWriter& file, Ui& ui, const ExportOptions& given) {
        return std::make_unique<ChangingWriters>(MakeExportBin(file, ui, given), [&] { change(store); });
    };
    ExportCommand command(run.treeCtx, run.settings, run.clock, writers, host);
    QCOMPARE(command.DoExport(true), ExportResult::Completed);

    QFile file(run.dir.filePath(QStringLiteral("Changed.twf")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const twf::FileData data = twf::ReadExportFile(file.readAll());
    QStringList subjects;
    for (const twf::EntryData& entry : data.entries) {
        if (entry.key.endsWith(QLatin1Char('\\') + folder)) {
            QCOMPARE(entry.count, 2);  // as the first pass found it
            for (const twf::RecordData& record : entry.records)
                subjects << record.fields.value(2);  // the mail record's Subject
        }
    }
    QCOMPARE(subjects, QStringList({QStringLiteral("in 1"), QStringLiteral("in 2"), QStringLiteral("arrived")}));
}

QTEST_GUILESS_MAIN(TestE2EPeriod)
#include "tst_e2e_period.moc"
