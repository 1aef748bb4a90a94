// The cheap fetch the counting pass uses (ItemDates) against the whole item (Item): for every
// kind of file, the class and every date an item is placed in time by are the same, whatever the
// fetch left unread (a mail's body, an event's description and alarms, a card's other lines).

#include "StoreFixture.h"
#include "sources/formats/FileItem.h"
#include "sources/formats/Guards.h"
#include "sources/formats/mail/MailReader.h"

#include <QtTest>

using namespace tw;
using namespace tw::pimdir::test;
using outlook::Prop;

namespace {

// What the period filter may read of an item: its class, and each date and flag as text (or
// "absent" where the item has none).
QStringList Placing(outlook::Item& item)
{
    // The class comes first, as the tests take it from there with first().
    QStringList out{item.ClassName()};
    for (const Prop prop : {Prop::CreationTime, Prop::ReceivedTime, Prop::LastModificationTime, Prop::Start, Prop::End,
                            Prop::DueDate, Prop::StartDate, Prop::PatternEndDate}) {
        try {
            // Each property has its own try block, so one the item lacks becomes "absent" and the
            // rest are still read. A date that one way of fetching has and the other lacks then
            // shows up as a difference. Exceptions other than outlook::Error are let through and
            // fail the test.
            const QDateTime date = item.Date(prop);
            // The offset is written out because the text of a local time does not carry it: two
            // dates can read the same and still be an hour apart.
            out << outlook::PropName(prop) + QLatin1Char('=') + date.toString(Qt::ISODateWithMs) + QLatin1Char(' ')
                    + QString::number(date.offsetFromUtc());
        } catch (const outlook::Error&) {
            out << outlook::PropName(prop) + QLatin1String(" absent");
        }
    }
    try {
        out << QStringLiteral("IsRecurring=%1").arg(item.Flag(Prop::IsRecurring));
    } catch (const outlook::Error&) {
        out << QStringLiteral("IsRecurring absent");
    }
    return out;
}

// The two dates differ on purpose: Received is 09:03:00 in UTC and Date 09:02:14, so mixing them
// up is noticed. The blank line that ends a header is left out; whoever appends a body has to add
// it.
const QByteArray kHead =
    "Received: from mx.example by mail.example; Mon, 5 Jan 2026 10:03:00 +0100\n"
    "From: Anna <anna@example.com>\nTo: Me <me@example.com>\nSubject: plan\n"
    "Date: Mon, 5 Jan 2026 09:02:14 +0000\nMessage-ID: <a1@example.com>\n";

// The calendar part has METHOD:REQUEST but no event, and its type is written in mixed case. A mail
// with such a part is expected to be a MeetingItem, so its class cannot be told from the header
// alone.
const QByteArray kInvitation =
    "From: Anna <anna@example.com>\nSubject: Review\nDate: Mon, 5 Jan 2026 09:00:00 +0000\nMIME-Version: 1.0\n"
    "Content-Type: multipart/alternative; boundary=\"b\"\n\n--b\nContent-Type: text/plain\n\nJoin us.\n"
    "--b\nContent-Type: TEXT/Calendar; charset=utf-8\n\nBEGIN:VCALENDAR\nMETHOD:REQUEST\nEND:VCALENDAR\n--b--\n";

// A calendar file encoded in the text of a mail without MIME fields. The rows below expect it to
// stay a MailItem.
const QByteArray kUuencodedInvitation =
    "From: Anna <anna@example.com>\nSubject: Review\nDate: Mon, 5 Jan 2026 09:00:00 +0000\n\nSee the file.\n\n"
    "begin 644 invite.ics\n" "M0D5'24XZ5D-!3$5.1$%2#0I-151(3T0Z4D5154535`T*14Y$.E9#04Q%3D1!\n" "#4@T*\n`\nend\n";

const QByteArray kReport =
    "From: postmaster@example.com\nSubject: Undelivered\nDate: Tue, 6 Jan 2026 23:30:00 +0000\n"
    "Content-Type: multipart/report; report-type=delivery-status; boundary=\"r\"\n\n"
    "--r\nContent-Type: text/plain\n\nCould not deliver.\n--r--\n";

// Date lies one second before the new year in its own zone and at 22:59:59 in UTC. There is no
// Received field, and lines end in CRLF.
const QByteArray kWithAttachment =
    "From: Anna <anna@example.com>\r\nSubject: costs\r\nDate: Wed, 31 Dec 2025 23:59:59 +0100\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\nContent-Type: text/plain\r\n\r\nThe costs.\r\n"
    "--m\r\nContent-Type: text/csv; name=\"costs.csv\"\r\nContent-Disposition: attachment; filename=\"costs.csv\"\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\nYSxiCjEsMgo=\r\n--m--\r\n";

// Lines of base64 text, more than the first bytes a dates fetch reads of a mail.
QByteArray Base64Lines(int kb)
{
    QByteArray lines;
    // Whole lines are added until the size is reached, so the result may run over by part of a
    // line: 40 gives at least 40960 bytes.
    while (lines.size() < kb * 1024)
        lines += "JVBERi0xLjQKJcfsj6IKNSAwIG9iago8PC9MZW5ndGggNiAwIFIvRmlsdGVyIC9GbGF0ZURlY29kZT4+\n";
    return lines;
}

// A scanned document mailed as the mail's one part.
QByteArray ScanMail(const QByteArray& type, const QByteArray& body = Base64Lines(40))
{
    // The type goes into the field as it is, so it may bring parameters along. Received and Date
    // are two seconds apart, enough to tell them from each other.
    return "Received: by mx.example; Tue, 6 Jan 2026 07:00:00 +0100\nFrom: Scanner <scan@example.com>\n"
           "Subject: Scan\nDate: Tue, 6 Jan 2026 06:59:58 +0100\nMIME-Version: 1.0\nContent-Type: "
        + type + "\nContent-Transfer-Encoding: base64\n\n" + body;
}

QByteArray Ics(const QByteArray& component)
{
    // The component has to end in CRLF, or END:VCALENDAR would be joined to its last line.
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + component + "END:VCALENDAR\r\n";
}

// New York time, five hours behind UTC in winter and four in summer. Events that name this TZID
// need the block in the same calendar.
const QByteArray kTimeZone =
    "BEGIN:VTIMEZONE\r\nTZID:America/New_York\r\nBEGIN:STANDARD\r\nDTSTART:19701101T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nEND:STANDARD\r\n"
    "BEGIN:DAYLIGHT\r\nDTSTART:19700308T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\nTZOFFSETFROM:-0500\r\n"
    "TZOFFSETTO:-0400\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";

// The given lines stand between a folded description and an alarm, both of which a dates fetch may
// pass over. The alarm has a DESCRIPTION and a TRIGGER of its own, which must not be taken for the
// event's. Each given line has to end in CRLF.
QByteArray Event(const QByteArray& lines)
{
    return "BEGIN:VEVENT\r\nUID:e1\r\nDTSTAMP:20260101T080000Z\r\nSUMMARY:Harbour review\r\n"
           "DESCRIPTION:A long text\\, folded over\r\n  two lines.\r\nATTENDEE;CN=Anna;ROLE=REQ-PARTICIPANT:mailto:a@x\r\n"
        + lines + "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nDESCRIPTION:soon\r\nEND:VALARM\r\nEND:VEVENT\r\n";
}

}  // namespace

// A slot with a _data partner runs once for each row of its table. Tests that need files build a
// StoreFixture of their own, so none depends on what another one wrote.
class TestPimDirDates : public QObject {
    Q_OBJECT

private slots:
    void datesFetchPlacesItemsAsTheWholeItem_data();
    void datesFetchPlacesItemsAsTheWholeItem();
    void datesFetchOfAnMboxFile();
    void runOfItemsKeepsEachFailureInItsPlace();
    void headerDecidesTheClass_data();
    void headerDecidesTheClass();
    void headFirstReadStopsWhereTheHeaderDecides();
};

// Only where the header alone gives the class may the rest of the mail stay unread.
void TestPimDirDates::headerDecidesTheClass_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<bool>("decides");
    // Has no blank line at its end: the rows add their own fields and then close the header, or
    // leave it open.
    const QByteArray head = "From: a@example.com\nMIME-Version: 1.0\n";
    QTest::newRow("document") << head + "Content-Type: application/pdf; name=\"a.pdf\"\n\nJVBER" << true;
    // The type is in capitals and its parameter on a folded line; replace() then turns each line
    // end into CRLF.
    QTest::newRow("picture, folded, CRLF")
        << QByteArray(head + "Content-Type: IMAGE/PNG;\n\tname=b.png\n\nx").replace("\n", "\r\n") << true;
    // A mail without Content-Type is plain text, and text may hold an encoded file further down.
    QTest::newRow("no type: text") << head + "\nbegin 644 a.ics\n" << false;
    QTest::newRow("text") << head + "Content-Type: text/plain\n\nx" << false;
    // Any of the parts may be a calendar, and the header does not tell.
    QTest::newRow("multipart") << head + "Content-Type: multipart/mixed; boundary=b\n\n--b\n" << false;
    QTest::newRow("report") << head + "Content-Type: multipart/report; report-type=x; boundary=b\n\n" << false;
    // The type is not text, yet the field speaks of a calendar, so the mail is read on.
    QTest::newRow("calendar in a name") << head + "Content-Type: application/ics; name=calendar.ics\n\nx" << false;
    // With two types the header does not say which one holds.
    QTest::newRow("two types") << head + "Content-Type: application/pdf\nContent-Type: text/plain\n\nx" << false;
    // Without MIME-Version the type is not relied on.
    QTest::newRow("no MIME-Version") << QByteArray("From: a@example.com\nContent-Type: application/pdf\n\nx") << false;
    // A value with a space needs quotes; a field that does not parse cleanly decides nothing.
    QTest::newRow("odd parameters") << head + "Content-Type: application/pdf; name=a b.pdf\n\nx" << false;
    // No blank line has been seen yet, so a second Content-Type could still follow.
    QTest::newRow("header not ended") << head + "Content-Type: application/pdf\nSubject: more to co" << false;
    // The NUL is added as a single char, because inside the literal it would end the text there.
    QTest::newRow("NUL in the header") << head + "X: a" + '\0' + "b\nContent-Type: application/pdf\n\nx" << false;
}

void TestPimDirDates::headerDecidesTheClass()
{
    QFETCH(QByteArray, first);
    QFETCH(bool, decides);
    // The two answers do not cost the same: false means reading the rest of the mail, while a
    // wrong true would leave a calendar part unseen and give the wrong class. That is why the
    // doubtful rows above expect false.
    QCOMPARE(pimdir::HeaderDecidesMailClass(first), decides);
}

// The dates fetch of a large mail reads its first bytes alone where they decide, else all.
void TestPimDirDates::headFirstReadStopsWhereTheHeaderDecides()
{
    StoreFixture store;
    // The two mails differ in their type alone, so it must be the type that makes one reading stop
    // early and the other go on.
    const QByteArray scan = ScanMail("application/pdf");
    const QByteArray letter = ScanMail("text/plain");
    store.Write(QStringLiteral("scan.eml"), scan);
    store.Write(QStringLiteral("letter.eml"), letter);
    // Pairs the number of bytes to read first with the function that judges them; when it returns
    // false, the reading goes on to the end of the file.
    const pimdir::HeadFirst head{pimdir::kMailHeadFirstBytes, &pimdir::HeaderDecidesMailClass};
    const pimdir::InputFile first = pimdir::ReadInputFile(store.PathOf(QStringLiteral("scan.eml")), pimdir::kMaxMailBytes, 0, head);
    QVERIFY(first.headOnly);
    // Exactly the first bytes, with nothing of the rest.
    QCOMPARE(first.data, scan.left(pimdir::kMailHeadFirstBytes));
    const pimdir::InputFile all = pimdir::ReadInputFile(store.PathOf(QStringLiteral("letter.eml")), pimdir::kMaxMailBytes, 0, head);
    QVERIFY(!all.headOnly);
    // Comparing all the bytes shows that none is lost or doubled where the first read ends and the
    // rest begins.
    QCOMPARE(all.data, letter);
}

void TestPimDirDates::datesFetchPlacesItemsAsTheWholeItem_data()
{
    QTest::addColumn<QString>("className");
    // The path below the folder F. One that starts with "cur/" makes F a Maildir, where "1:2,S" is
    // the name of a mail marked as seen; any other is a file in a plain folder.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("data");

    QTest::newRow("mail") << "MailItem" << "cur/1:2,S" << kHead + "\nHello.\n";
    QTest::newRow("mail, CRLF, attachment") << "MailItem" << "cur/1:2,S" << kWithAttachment;
    // Half past midnight on 2 January at +0100 is still 1 January in UTC, so a lost offset would
    // move the mail to another day.
    QTest::newRow("mail, Date only") << "MailItem" << "cur/1:2,S" << QByteArray("Date: Fri, 2 Jan 2026 00:30:00 +0100\n\nx\n");
    // With no date in the mail, both ways of fetching have to fall back on the same one.
    QTest::newRow("mail, no dates (file time)") << "MailItem" << "cur/1:2,S" << QByteArray("From: a@example.com\n\nx\n");
    // There are two Received fields, the later date first. The date field is in lower case and
    // folded, and a Resent-Date follows that a loose match on the name could take for it.
    QTest::newRow("mail, folded fields, several Received") << "MailItem" << "cur/1:2,S"
        << QByteArray("Received: from a.example\n\tby b.example; Sun, 11 Jan 2026 08:00:00 +0100\n"
                      "Received: by c.example; Fri, 2 Jan 2026 08:00:00 +0100\nSubject: =?utf-8?q?Kade?=\n =?utf-8?q?_plan?=\n"
                      "date: Thu,\n 1 Jan 2026 08:00:00 +0100\nResent-Date: Fri, 9 Jan 2026 08:00:00 +0100\n\nbody\n");
    // What a broken header line does to the Date after it is for the whole item to say; the cheap
    // fetch has to agree.
    QTest::newRow("mail, a line that is no field") << "MailItem" << "cur/1:2,S"
        << QByteArray("Subject: x\nno field here\nDate: Thu, 1 Jan 2026 08:00:00 +0100\n\nbody\n");
    // Date fields read without the parser where the message would give their text back as it
    // is, and by the parser where it might not (an encoded word, 8-bit text).
    QTest::newRow("mail, Received with an encoded word") << "MailItem" << "cur/1:2,S"
        << QByteArray("Received: from =?utf-8?q?h=C3=B8st?= by b.example; Mon, 5 Jan 2026 10:03:00 +0100\n"
                      " =?us-ascii?q?;_Tue,_6_Jan_2026_10:00:00_+0100?=\nDate: Mon, 5 Jan 2026 09:02:14 +0000\n\nx\n");
    // The two bytes above ASCII stand in the field as they are, without an encoded word around
    // them.
    QTest::newRow("mail, Received with 8-bit text") << "MailItem" << "cur/1:2,S"
        << QByteArray("Received: from h\xc3\xb8st by b.example; Mon, 5 Jan 2026 10:03:00 +0100\n\nx\n");
    // The "=" signs here begin no encoded word. The line is folded right before the date, and Date
    // ends in a comment.
    QTest::newRow("mail, Received with = signs, folded before its date") << "MailItem" << "cur/1:2,S"
        << QByteArray("Received: from a.example (version=TLS1_3 cipher=TLS_AES_256_GCM_SHA384) by b.example;\n"
                      " Mon, 5 Jan 2026 10:03:00 +0100\nDate: Mon, 5 Jan 2026 09:02:14 +0000 (UTC)\n\nx\n");
    // The first Date cannot be read but a second one can, and Received has a year of two digits
    // and a zone given by name.
    QTest::newRow("mail, first Date unreadable, names in capitals") << "MailItem" << "cur/1:2,S"
        << QByteArray("DATE: some day\nRECEIVED: by b.example; 5 Jan 26 10:03 EST\nDate: Mon, 5 Jan 2026 09:02:14 +0000\n\nx\n");
    // The fields are there but hold nothing, which is not the same case as fields that are
    // missing.
    QTest::newRow("mail, empty Date and Received") << "MailItem" << "cur/1:2,S" << QByteArray("Date:\nReceived: \n\nx\n");
    QTest::newRow("mail, header only") << "MailItem" << "cur/1:2,S" << kHead;
    // After a leading blank line the Date line could count as header or as body; both fetches have
    // to see it the same way.
    QTest::newRow("mail, starts with a blank line") << "MailItem" << "cur/1:2,S" << QByteArray("\nDate: Fri, 2 Jan 2026 00:30:00 +0100\n");
    QTest::newRow("meeting") << "MeetingItem" << "cur/1:2,S" << kInvitation;
    QTest::newRow("uuencoded calendar file") << "MailItem" << "cur/1:2,S" << kUuencodedInvitation;
    QTest::newRow("report") << "ReportItem" << "cur/1:2,S" << kReport;
    QTest::newRow("eml") << "MailItem" << "a.eml" << kHead + "\nHello.\n";
    // Larger than the first bytes a dates fetch reads: the header decides one part that is no
    // text; any other mail is read on for a calendar part or an encoded file.
    QTest::newRow("large, one part, no text") << "MailItem" << "cur/1:2,S" << ScanMail("application/pdf; name=\"scan.pdf\"");
    QTest::newRow("large, one part, no text, CRLF") << "MailItem" << "cur/1:2,S"
        << ScanMail("image/jpeg").replace("\n", "\r\n");
    // mid() takes the encoded file from its "begin" line on. It lies within a part that is no
    // text, so the header still decides.
    QTest::newRow("large, one part, no text, begin lines") << "MailItem" << "cur/1:2,S"
        << ScanMail("application/octet-stream", Base64Lines(20) + kUuencodedInvitation.mid(kUuencodedInvitation.indexOf("begin")));
    // The same body declared as text: now the mail has to be read to its end.
    QTest::newRow("large, one part of text, encoded calendar file late") << "MailItem" << "cur/1:2,S"
        << ScanMail("text/plain", Base64Lines(20) + kUuencodedInvitation.mid(kUuencodedInvitation.indexOf("begin")));
    // The filler pushes the calendar part beyond the first bytes. A fetch that stopped there would
    // miss it and call this a MailItem.
    QTest::newRow("large, invitation after an attachment") << "MeetingItem" << "cur/1:2,S"
        << QByteArray(kInvitation).replace("Join us.\n", "Join us.\n" + Base64Lines(30));
    // 400 lines of 59 bytes put 23600 bytes before the field that gives the type, so the first
    // bytes do not reach the end of the header.
    QTest::newRow("large, no text, header beyond the first bytes") << "MailItem" << "cur/1:2,S"
        << QByteArray("Received: by relay.example; Tue, 6 Jan 2026 07:00:00 +0100\n").repeated(400)
            + ScanMail("application/pdf");

    QTest::newRow("event") << "AppointmentItem" << "e.ics" << Ics(Event("DTSTART:20260105T100000Z\r\nDTEND:20260105T110000Z\r\n"));
    // 19:00 in New York in January is midnight in UTC, so this start falls on 6 January there.
    // Reading the time without its zone would give a different day.
    QTest::newRow("event, TZID") << "AppointmentItem" << "e.ics"
                                 << Ics(kTimeZone + Event("DTSTART;TZID=America/New_York:20260105T190000\r\n"
                                                          "DTEND;TZID=America/New_York:20260105T203000\r\n"));
    // No zone is given, and the end has to be worked out: 23:30 plus two hours is 01:30 on the
    // next day.
    QTest::newRow("event, floating") << "AppointmentItem" << "e.ics" << Ics(Event("DTSTART:20260105T233000\r\nDURATION:PT2H\r\n"));
    // DTEND is the first day no longer included, so this event lasts the one day of 27 April.
    QTest::newRow("event, all day") << "AppointmentItem" << "e.ics"
                                    << Ics(Event("DTSTART;VALUE=DATE:20260427\r\nDTEND;VALUE=DATE:20260428\r\n"
                                                 "LAST-MODIFIED:20251231T230000Z\r\nCREATED:20251201T090000Z\r\n"));
    // UNTIL is itself an occurrence: 5 January 2026 is 52 weeks after the start. The excluded date
    // is the occurrence one week before it.
    QTest::newRow("event, weekly until") << "AppointmentItem" << "e.ics"
                                         << Ics(Event("DTSTART:20250106T090000Z\r\nDTEND:20250106T100000Z\r\n"
                                                      "RRULE:FREQ=WEEKLY;UNTIL=20260105T090000Z\r\nEXDATE:20251229T090000Z\r\n"));
    // The last day has to be counted out: ten days from 20 December end on 29 December. A fetch
    // that skipped RRULE would lose the end of the pattern.
    QTest::newRow("event, daily count") << "AppointmentItem" << "e.ics"
                                        << Ics(kTimeZone + Event("DTSTART;TZID=America/New_York:20251220T090000\r\n"
                                                                 "DTEND;TZID=America/New_York:20251220T093000\r\n"
                                                                 "RRULE:FREQ=DAILY;COUNT=10\r\n"));
    // Neither COUNT nor UNTIL, and no DTEND either: the series goes on without end.
    QTest::newRow("event, no end to the series") << "AppointmentItem" << "e.ics"
                                                 << Ics(Event("DTSTART;VALUE=DATE:20200101\r\nRRULE:FREQ=YEARLY\r\n"));
    // The occurrence of 12 January was moved to the 13th. RECURRENCE-ID holds the old date and
    // must not be taken for the start.
    QTest::newRow("changed occurrence") << "AppointmentItem" << "e.ics"
                                        << Ics(Event("RECURRENCE-ID:20260112T090000Z\r\nDTSTART:20260113T090000Z\r\n"
                                                     "DTEND:20260113T100000Z\r\n"));
    QTest::newRow("task") << "TaskItem" << "t.ics"
                          << Ics("BEGIN:VTODO\r\nUID:t1\r\nSUMMARY:Send figures\r\nDUE;VALUE=DATE:20260110\r\n"
                                 "LAST-MODIFIED:20260104T231500Z\r\nDESCRIPTION:By Friday.\r\nEND:VTODO\r\n");
    QTest::newRow("task, no LAST-MODIFIED (file time)") << "TaskItem"
        << "t.ics" << Ics("BEGIN:VTODO\r\nUID:t2\r\nSUMMARY:Lines\r\nSTATUS:COMPLETED\r\nEND:VTODO\r\n");
    QTest::newRow("journal") << "JournalItem" << "j.ics"
                             << Ics("BEGIN:VJOURNAL\r\nUID:j1\r\nDTSTART:20260105T143000Z\r\nSUMMARY:Call\r\n"
                                    "LAST-MODIFIED:20260105T150000Z\r\nDESCRIPTION:Talked.\r\nEND:VJOURNAL\r\n");
    // The "=" at the end of SUMMARY is a soft line break, so the REV line after it belongs to the
    // summary.
    QTest::newRow("vCalendar") << "AppointmentItem" << "v.vcs"
                               << QByteArray("BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nDTSTART:20260105T100000Z\r\n"
                                             "DTEND:20260105T110000Z\r\nLAST-MODIFIED:20260101T000000Z\r\n"
                                             "SUMMARY;ENCODING=QUOTED-PRINTABLE:Review=0D=0A=\r\nREV:x\r\nEND:VEVENT\r\n"
                                             "END:VCALENDAR\r\n");
    QTest::newRow("note") << "NoteItem" << "n.txt" << QByteArray("Boat checklist\nRopes\n");

    QTest::newRow("contact") << "ContactItem" << "c.vcf"
                             << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:c1\r\nFN:Marta K\r\nN:K;Marta;;;\r\n"
                                           "TEL;TYPE=CELL:+48 1\r\nREV:20260104T231500Z\r\nNOTE:Met at the\r\n  harbour.\r\n"
                                           "END:VCARD\r\n");
    // A property may have a group name before it, so REV has to be found behind "item1." as well.
    QTest::newRow("contact, grouped REV") << "ContactItem" << "c.vcf"
                                          << QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Jonas\r\nitem1.REV:20251231T235959Z\r\n"
                                                        "END:VCARD\r\n");
    QTest::newRow("contact, no REV (file time)") << "ContactItem" << "c.vcf" << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bjorn\r\nEND:VCARD\r\n");
    QTest::newRow("contact, no name") << "ContactItem" << "c.vcf" << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nREV:20260101T000000Z\r\nEND:VCARD\r\n");
    // The class of a card depends on its KIND line, so a dates fetch cannot read REV alone.
    QTest::newRow("group") << "DistListItem" << "g.vcf"
                           << QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nFN:Team\r\nREV:20260101T000000Z\r\n"
                                         "MEMBER:urn:uuid:1\r\nEND:VCARD\r\n");
    QTest::newRow("group, Apple's") << "DistListItem" << "g.vcf"
                                    << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Team\r\nX-ADDRESSBOOKSERVER-KIND:group\r\n"
                                                  "END:VCARD\r\n");
    // A quoted-printable soft break makes the REV line part of the note: it is no revision.
    QTest::newRow("contact, quoted-printable") << "ContactItem" << "c.vcf"
                                               << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Eva\r\n"
                                                             "NOTE;ENCODING=QUOTED-PRINTABLE:line=\r\nREV:20200101T000000Z\r\n"
                                                             "END:VCARD\r\n");
}

void TestPimDirDates::datesFetchPlacesItemsAsTheWholeItem()
{
    QFETCH(QString, className);
    QFETCH(QString, file);
    QFETCH(QByteArray, data);
    StoreFixture store;
    // The cur, new and tmp folders have to be there before the folder is opened for it to be taken
    // as a Maildir.
    if (file.startsWith(QLatin1String("cur/")))
        store.MakeMaildir(QStringLiteral("F"));
    store.Write(QStringLiteral("F/") + file, data);
    const std::unique_ptr<outlook::Items> items = store.Folder(QStringLiteral("F"))->GetItems();
    QCOMPARE(items->Count(), 1);
    const QStringList whole = Placing(*items->Item(1));
    // The class is checked against the table too; two fetches that agree could both be wrong.
    QCOMPARE(whole.first(), className);
    QCOMPARE(Placing(*items->ItemDates(1)), whole);
    // Read and parsed as a run, as the read-ahead of both passes fetches them.
    for (const auto what : {outlook::Items::Fetch::Dates, outlook::Items::Fetch::Whole}) {
        QStringList fetched;
        items->ReadItems({1}, what)->Parse([&](std::unique_ptr<outlook::Item> item, const std::exception_ptr& error) {
            // A failed check here leaves just the lambda. The list then stays empty, and the
            // comparison after the run reports it; the same happens if the callback is never
            // called.
            QVERIFY(!error && item);
            fetched = Placing(*item);
        });
        QCOMPARE(fetched, whole);
    }
}

// A run of items read together keeps every failure at its own index, as fetching them one
// at a time does: a mail deleted since the folder was listed, and indexes outside the folder.
void TestPimDirDates::runOfItemsKeepsEachFailureInItsPlace()
{
    StoreFixture store;
    store.MakeMaildir(QStringLiteral("F"));
    // Each mail gets the same Date and a subject of its own, so it is the subject that shows which
    // mail came back at which place.
    for (int n = 1; n <= 5; ++n)
        store.Write(QStringLiteral("F/cur/%1:2,S").arg(n), "Subject: mail " + QByteArray::number(n) + "\n" + kHead.mid(kHead.indexOf("Date:")) + "\nx\n");
    const std::unique_ptr<outlook::Items> items = store.Folder(QStringLiteral("F"))->GetItems();
    QCOMPARE(items->Count(), 5);
    QVERIFY(items->ShareItems());  // lists the folder
    // Removed after the listing: the folder still counts five mails, and index 3 now points to a
    // file that is gone. Removed earlier, the mail would just be missing from the list.
    QVERIFY(QFile::remove(store.PathOf(QStringLiteral("F/cur/3:2,S"))));

    // Turns an item or its failure into one text, so both kinds can be compared in one list. The
    // item is null when there is an error, so the error is looked at first. An outlook::Error
    // thrown while reading a property is turned into text as well.
    const auto reading = [](outlook::Item* item, const std::exception_ptr& error) {
        try {
            if (error)
                std::rethrow_exception(error);
            return item->Text(Prop::Subject) + QLatin1Char(' ') + Placing(*item).join(QLatin1Char(' '));
        } catch (const outlook::Error& failure) {
            return failure.Description();
        }
    };
    for (const auto what : {outlook::Items::Fetch::Dates, outlook::Items::Fetch::Whole}) {
        QStringList one;
        // 0 and 6 lie just outside the valid range of 1 to 5. Starting at 0 also makes the place
        // in the list equal to the index of the item.
        for (int32_t i = 0; i <= 6; ++i) {
            std::unique_ptr<outlook::Item> item;
            std::exception_ptr error;
            try {
                item = what == outlook::Items::Fetch::Dates ? items->ItemDates(i) : items->Item(i);
            } catch (...) {
                // The failure is kept in the same form in which Parse hands it over, so one
                // function can read both.
                error = std::current_exception();
            }
            one << reading(item.get(), error);
        }
        QStringList run;
        items->ReadItems({0, 1, 2, 3, 4, 5, 6}, what)->Parse([&](std::unique_ptr<outlook::Item> item, const std::exception_ptr& error) {
            run << reading(item.get(), error);
        });
        // The lists are compared in order: a failure that was left out or moved would shift the
        // entries after it.
        QCOMPARE(run, one);
        QVERIFY2(one[3].startsWith(QLatin1String("Cannot read the file")), qPrintable(one[3]));
        // An index outside the folder must not give the nearest mail instead.
        QVERIFY(one[0] != one[1] && one[6] != one[5]);
    }
}

void TestPimDirDates::datesFetchOfAnMboxFile()
{
    StoreFixture store;
    // Each mail starts at a line beginning with "From " after a blank line, so each one gets an
    // extra line end here. The ">From" line in the first is quoted text and must not start a mail,
    // or the count below would be five. The fourth has no Date, so both fetches have to find
    // another date or none, and do so alike.
    const QByteArray mbox = "From a@example.com Mon Jan  5 10:03:00 2026\n" + kHead + "\n>From the quay.\n\n"
        + "From b@example.com Mon Jan  5 10:03:00 2026\n" + kInvitation + "\n"
        + "From c@example.com Mon Jan  5 10:03:00 2026\n" + kReport + "\n"
        + "From d@example.com Mon Jan  5 10:03:00 2026\nSubject: no date\n\nbody\n";
    store.Write(QStringLiteral("Box.mbox"), mbox);
    const std::unique_ptr<outlook::Items> items = store.Folder(QStringLiteral("Box"))->GetItems();
    QCOMPARE(items->Count(), 4);
    QStringList classes;
    for (int32_t i = 1; i <= 4; ++i) {
        const QStringList whole = Placing(*items->Item(i));
        QCOMPARE(Placing(*items->ItemDates(i)), whole);
        classes << whole.first();
    }
    // The order of the classes shows that each mail was cut out at its own place. The invitation
    // and the report need their own headers and parts whole to be recognised.
    QCOMPARE(classes.join(QLatin1Char(' ')), QStringLiteral("MailItem MeetingItem ReportItem MailItem"));
}

QTEST_GUILESS_MAIN(TestPimDirDates)
#include "tst_pimdir_dates.moc"
