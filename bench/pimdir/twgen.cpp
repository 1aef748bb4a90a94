// Writes a synthetic store for the reading benchmark: a Maildir inbox, a contacts, a calendar
// and a tasks folder, with counts, attachment sizes and a seed from the command line. With
// --single-files the same items go into one file per folder instead, as programs export them:
// the mail into an mbox file, the contacts into one .vcf, the events and the tasks into one
// .ics each (the events with a time zone, as calendar services write them). With --folders N the
// mails are spread over N Maildir++ folders below the inbox instead (flat, or nested FANOUT to a
// parent with --fanout), the store of many small folders that mail servers keep. With --years N
// the mails are spread evenly over the N years up to now, as an archive of years is, instead of
// following each other 97 seconds apart from 1 January 2026.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QLocale>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

// The lists hold UTF-8 text ("Zoë", "Åkesson"), which is why picks go through fromUtf8. Changing a
// list's length or order changes what a given seed produces.
const char* const kFirst[] = {"Anna", "Bram", "Chloe", "Daan", "Eva", "Finn", "Greta", "Hugo", "Iris", "Jens",
                              "Karin", "Lars", "Mila", "Noor", "Otto", "Pia", "Ruben", "Sara", "Tijn", "Zoë"};
const char* const kLast[] = {"de Vries", "Jansen", "Bakker", "Visser", "Smit", "Meijer", "Mulder", "de Boer",
                             "Bos", "Vos", "Peters", "Hendriks", "Dekker", "Brouwer", "Kok", "Åkesson"};
const char* const kWords[] = {"harbour", "quay", "crane", "tide", "budget", "plan", "review", "cargo",
                              "vessel", "berth", "schedule", "figures", "report", "meeting", "dock", "pier"};

// The whole run draws from one random sequence, so content depends on the order of calls: adding,
// dropping or moving a draw changes everything generated after it.
class Gen {
public:
    explicit Gen(quint32 seed) : rng_(seed) {}
    // Gives 0 to n - 1; n must be positive.
    int Below(int n) { return static_cast<int>(rng_.bounded(n)); }
    // Taking the array by reference lets the compiler deduce its length, so a list can grow
    // without a count to update. For the 20 first names the index runs from 0 to 19.
    template <size_t N>
    const char* Pick(const char* const (&list)[N]) { return list[Below(static_cast<int>(N))]; }
    QString Words(int count)
    {
        QStringList words;
        for (int i = 0; i < count; ++i)
            words << QString::fromUtf8(Pick(kWords));
        return words.join(QLatin1Char(' '));
    }
    QString Person() { return QString::fromUtf8(Pick(kFirst)) + QLatin1Char(' ') + QString::fromUtf8(Pick(kLast)); }
    // Makes one draw per byte, so the attachment size also shifts all later random content.
    QByteArray Bytes(int size)
    {
        QByteArray data(size, '\0');
        for (char& c : data)
            c = static_cast<char>(rng_.bounded(256));
        return data;
    }

private:
    QRandomGenerator rng_;
};

// Creates or truncates the file and ends the program with status 1 on failure or a short write.
// QFile does not create missing directories, so main makes them before the first call.
void Write(const QString& path, const QByteArray& data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
        std::fprintf(stderr, "twgen: cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// The conversion to UTC comes first because the quoted Z is literal text that marks the time as
// UTC: 10:00 at +01:00 on 1 January 2026 becomes "20260101T090000Z".
QString Stamp(const QDateTime& t)
{
    return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// The index goes into the subject, Message-ID, boundary and attachment name, which keeps mails
// distinct even when the random words repeat. An attachment size of 0 or less gives a plain text
// mail.
QByteArray Mail(Gen& gen, int i, const QDateTime& when, int bodyBytes, int attachmentBytes)
{
    const QString from = gen.Person();
    QString text;
    QTextStream out(&text);
    const QString date = when.toString(Qt::RFC2822Date);
    out << "Received: from mx.example by mail.example; " << date << "\n"
        << "From: " << from << " <" << from.toLower().replace(QLatin1Char(' '), QLatin1Char('.')) << "@example.com>\n"
        << "To: " << gen.Person() << " <me@example.com>, " << gen.Person() << " <team@example.com>\n"
        << "Cc: " << gen.Person() << " <cc@example.com>\n"
        << "Subject: " << gen.Words(5) << " " << i << "\n"
        << "Date: " << date << "\n"
        << "Message-ID: <" << i << "@bench.example>\nMIME-Version: 1.0\n";
    QString body;
    // Adds whole lines of 12 words until the size is reached, so the body may run over by less
    // than a line. The words are ASCII, so characters equal bytes here; a size of 0 leaves the
    // body empty.
    while (body.size() < bodyBytes)
        body += gen.Words(12) + QLatin1Char('\n');
    if (attachmentBytes <= 0) {
        out << "Content-Type: text/plain; charset=utf-8\n\n" << body;
        out.flush();
        return text.toUtf8();
    }
    // For mail 7 the boundary is "b7": each part opens with "--b7" and the last line is "--b7--".
    // Neither the listed words nor base64 contain a hyphen, so no content line can be mistaken for
    // a boundary.
    out << "Content-Type: multipart/mixed; boundary=\"b" << i << "\"\n\n--b" << i << "\n"
        << "Content-Type: text/plain; charset=utf-8\n\n" << body << "\n--b" << i << "\n"
        << "Content-Type: application/octet-stream; name=\"data" << i << ".bin\"\n"
        << "Content-Disposition: attachment; filename=\"data" << i << ".bin\"\n"
        << "Content-Transfer-Encoding: base64\n\n";
    const QByteArray encoded = gen.Bytes(attachmentBytes).toBase64();
    // MIME limits base64 lines to 76 characters. A 64 KB attachment encodes to 87384 characters,
    // which makes 1149 full lines and a last one of 60, as mid stops at the end of the data.
    for (qsizetype at = 0; at < encoded.size(); at += 76)
        out << encoded.mid(at, 76) << "\n";
    out << "--b" << i << "--\n";
    out.flush();
    return text.toUtf8();
}

QByteArray Contact(Gen& gen, int i)
{
    const QString first = QString::fromUtf8(gen.Pick(kFirst));
    const QString last = QString::fromUtf8(gen.Pick(kLast));
    // Each arg call fills the lowest markers still open, at every place they occur, so the calls
    // must stay in marker order: the index is %1, the three strings are %2 to %4. The moduli keep
    // values in form: phone endings have four digits (index 12345 gives 1000 + 3345 = 4345), house
    // numbers run from 1 to 200 and birthdays from 10 to 27 May.
    return QStringLiteral("BEGIN:VCARD\nVERSION:3.0\nUID:c%1\nFN:%2 %3\nN:%3;%2;;;\nORG:%4 BV;Sales\n"
                          "TEL;TYPE=HOME:+31 10 555 %5\nTEL;TYPE=CELL:+31 6 555 %5\nTEL;TYPE=WORK:+31 20 555 %5\n"
                          "EMAIL:c%1@example.com\nEMAIL:other%1@example.com\n"
                          "ADR;TYPE=HOME:;;Lindelaan %6;Delft;ZH;2611 CD;Netherlands\n"
                          "ADR;TYPE=WORK:;;Havenstraat %6;Rotterdam;ZH;3011 AB;Netherlands\n"
                          "BDAY:1980-05-%7\nCATEGORIES:Bench\nNOTE:%8\nREV:20260105T093000Z\nEND:VCARD\n")
        .arg(i)
        .arg(first, last, gen.Words(1))
        .arg(1000 + i % 9000)
        .arg(1 + i % 200)
        .arg(10 + i % 18)
        .arg(gen.Words(20))
        .toUtf8();
}

// Start and end wrap either one component or a whole file of them, for events and tasks alike.
const char kCalendarStart[] = "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//twgen//EN\n";
const char kCalendarEnd[] = "END:VCALENDAR\n";
// Goes only into the single events file, whose events name this TZID; the name must match the one
// in EventComponent. The rules switch to +0200 on the last Sunday of March and back to +0100 on
// the last Sunday of October.
const char kTimeZone[] =
    "BEGIN:VTIMEZONE\nTZID:Europe/Amsterdam\nX-LIC-LOCATION:Europe/Amsterdam\n"
    "BEGIN:DAYLIGHT\nTZOFFSETFROM:+0100\nTZOFFSETTO:+0200\nTZNAME:CEST\nDTSTART:19700329T020000\n"
    "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\nEND:DAYLIGHT\n"
    "BEGIN:STANDARD\nTZOFFSETFROM:+0200\nTZOFFSETTO:+0100\nTZNAME:CET\nDTSTART:19701025T030000\n"
    "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\nEND:STANDARD\nEND:VTIMEZONE\n";

// One event component; in zone time (DTSTART;TZID=...) when `zoned`, else in UTC.
QByteArray EventComponent(Gen& gen, int i, const QDateTime& start, bool zoned)
{
    // Has no Z, since the TZID parameter names the zone; the start's own clock time is written
    // without conversion.
    const QString local = QStringLiteral("yyyyMMdd'T'HHmmss");
    // An event lasts one hour. These two finished lines, newline included, fill %3 below, which is
    // why SUMMARY follows that marker directly.
    const QString when = zoned ? QStringLiteral("DTSTART;TZID=Europe/Amsterdam:%1\nDTEND;TZID=Europe/Amsterdam:%2\n")
                                     .arg(start.toString(local), start.addSecs(3600).toString(local))
                               : QStringLiteral("DTSTART:%1\nDTEND:%2\n").arg(Stamp(start), Stamp(start.addSecs(3600)));
    // The arg calls fill %1, then %2 to %4, %5, and %6 to %8. As %7 occurs twice, the required
    // attendee is also the contact. Rooms run from 0 to 39.
    return QStringLiteral("BEGIN:VEVENT\nUID:e%1\n"
                          "DTSTAMP:%2\nCREATED:%2\nLAST-MODIFIED:%2\n%3SUMMARY:%4\n"
                          "LOCATION:Room %5\nDESCRIPTION:%6\nCATEGORIES:Bench,Work\n"
                          "ATTENDEE;CN=%7;ROLE=REQ-PARTICIPANT:mailto:a%1@example.com\n"
                          "ATTENDEE;CN=%8;ROLE=OPT-PARTICIPANT:mailto:b%1@example.com\n"
                          "CONTACT:%7\nEND:VEVENT\n")
        .arg(i)
        .arg(Stamp(start), when, gen.Words(4))
        .arg(i % 40)
        .arg(gen.Words(30), gen.Person(), gen.Person())
        .toUtf8();
}

// The task starts at the given time and is due seven days later, both in UTC. The percentage is
// the index modulo 100, so it stays below 100 and agrees with the IN-PROCESS status.
QByteArray TaskComponent(Gen& gen, int i, const QDateTime& when)
{
    return QStringLiteral("BEGIN:VTODO\nUID:t%1\n"
                          "DTSTAMP:%2\nCREATED:%2\nLAST-MODIFIED:%2\nDTSTART:%2\nDUE:%3\nSUMMARY:%4\n"
                          "STATUS:IN-PROCESS\nPERCENT-COMPLETE:%5\nDESCRIPTION:%6\nEND:VTODO\n")
        .arg(i)
        .arg(Stamp(when), Stamp(when.addDays(7)), gen.Words(4))
        .arg(i % 100)
        .arg(gen.Words(20))
        .toUtf8();
}

// The separator line an mbox file puts before each mail.
QByteArray MboxSeparator(const QDateTime& when)
{
    // The C locale keeps day and month names English whatever the machine's settings: 08:00 UTC on
    // 1 January 2026 gives "Thu Jan 01 08:00:00 2026".
    return "From bench@example.com " + QLocale::c().toString(when.toUTC(), QStringLiteral("ddd MMM dd HH:mm:ss yyyy")).toLatin1() + "\n";
}

// The directories of `count` Maildir++ folders below the inbox, created: ".F00001" and so on,
// each `fanout` to a parent breadth first (".F00001.F00011"), or all beside each other.
QStringList MaildirPlusFolders(const QDir& root, int count, int fanout)
{
    QStringList dirs;  // relative to the store, "Inbox/.F00001.F00011"
    QStringList names; // the Maildir++ names, ".F00001.F00011"
    for (int n = 1; n <= count; ++n) {
        // Padded to five digits, so folder 11 is "F00011".
        const QString own = QStringLiteral("F%1").arg(n, 5, 10, QLatin1Char('0'));
        // With a fanout of 3, folders 1 to 3 get parent 0, 4 to 6 get parent 1 and 7 to 9 get
        // parent 2. The parent's number is always below n, so its name is already in the list when
        // the next line looks it up.
        const int parent = fanout > 0 ? (n - 1) / fanout : 0;  // 0: the inbox
        // Maildir++ keeps nesting in the name rather than in the directory tree, so a child
        // repeats its parent's full name and all folders lie side by side in Inbox.
        const QString name = (parent > 0 ? names.at(parent - 1) : QString()) + QLatin1Char('.') + own;
        names << name;
        dirs << QStringLiteral("Inbox/") + name;
        // A Maildir needs all three subdirectories; mkpath also creates the folder above them.
        for (const char* sub : {"/cur", "/new", "/tmp"})
            root.mkpath(dirs.last() + QLatin1String(sub));
    }
    return dirs;
}

// The folder of the i-th mail: the inbox, or one folder after another.
QString MailFolder(const QStringList& folders, int i)
{
    // Takes turns by index: with 3 folders, mails 0, 3 and 6 go to the first. Once there are
    // folders, the inbox itself gets no mail.
    return folders.isEmpty() ? QStringLiteral("Inbox") : folders.at(i % folders.size());
}

// Appends to one file, kept open while a folder is written.
class Appender {
public:
    // Truncates, so a repeated run replaces the file instead of adding to it. A failed open ends
    // the program.
    explicit Appender(const QString& path) : file_(path)
    {
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "twgen: cannot write %s\n", qPrintable(path));
            std::exit(1);
        }
    }
    // A short write ends the program as well, rather than leaving a truncated store that looks
    // complete.
    void Add(const QByteArray& data)
    {
        if (file_.write(data) != data.size()) {
            std::fprintf(stderr, "twgen: cannot write %s\n", qPrintable(file_.fileName()));
            std::exit(1);
        }
    }

private:
    QFile file_;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes a synthetic store for twbench-read."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("dir"), QStringLiteral("The store directory to create."));
    // Registers an option that takes a number and returns a copy of it, which the code below
    // passes to the parser to look up the value. The last argument is the default, used when the
    // option is not given.
    auto option = [&](const char* name, const char* help, const char* value) {
        QCommandLineOption o(QString::fromLatin1(name), QString::fromLatin1(help), QStringLiteral("n"), QString::fromLatin1(value));
        parser.addOption(o);
        return o;
    };
    const auto mails = option("mails", "Number of mails.", "1000");
    const auto bodyKb = option("body-kb", "Size of a mail's text in KB.", "5");
    const auto withAttachment = option("attachments", "Every n-th mail carries an attachment (0: none).", "0");
    const auto attachmentKb = option("attachment-kb", "Size of an attachment in KB.", "64");
    const auto contacts = option("contacts", "Number of contacts.", "100");
    const auto events = option("events", "Number of events.", "100");
    const auto tasks = option("tasks", "Number of tasks.", "100");
    const auto seed = option("seed", "Seed of the random content.", "1");
    const auto folders = option("folders", "Spread the mails over n Maildir++ folders below the inbox (0: all in the inbox).", "0");
    const auto fanout = option("fanout", "With --folders: n folders to a parent, breadth first (0: all below the inbox).", "0");
    const auto years = option("years", "Spread the mails evenly over the n years up to now (0: 97 seconds apart from 1 January 2026).", "0");
    const QCommandLineOption single(QStringLiteral("single-files"),
                                    QStringLiteral("One file per folder: an mbox file, one .vcf, one .ics of events, one of tasks."));
    parser.addOption(single);
    // Handles --help and unknown options itself by ending the program, so the code below sees only
    // parsed options.
    parser.process(app);
    // showHelp does not return: it prints the help and exits with status 1.
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(1);
    // toInt gives 0 for text that is not a number, which here means no extra folders.
    const int folderCount = parser.value(folders).toInt();
    if (folderCount > 0 && parser.isSet(single)) {
        std::fprintf(stderr, "twgen: --folders makes Maildir folders; it does not go with --single-files\n");
        return 2;
    }

    const QDir root(parser.positionalArguments().constFirst());
    const bool singleFiles = parser.isSet(single);
    // The directories must exist before the first Write or Appender, as opening a file does not
    // create them.
    for (const char* sub : {"Contacts", "Calendar", "Tasks"})
        root.mkpath(QString::fromLatin1(sub));
    // With single files the mail goes into one mbox file at the root, so no Maildir is made.
    if (!singleFiles) {
        for (const char* sub : {"Inbox/cur", "Inbox/new", "Inbox/tmp"})
            root.mkpath(QString::fromLatin1(sub));
    }
    Write(root.filePath(QStringLiteral("displayname")), "Bench Store\n");

    Gen gen(parser.value(seed).toUInt());
    // The fixed start of the events and tasks, and of the mails without --years, at 08:00 in the
    // machine's local time.
    const QDateTime base(QDate(2026, 1, 1), QTime(8, 0));
    const int every = parser.value(withAttachment).toInt();
    const int body = parser.value(bodyKb).toInt() * 1024;
    const int attachment = parser.value(attachmentKb).toInt() * 1024;

    // Must run before the mail loop, which writes into these directories. A count of 0 gives an
    // empty list, which MailFolder takes to mean the inbox.
    const QStringList folderDirs = MaildirPlusFolders(root, folderCount, parser.value(fanout).toInt());
    // Whether this holds a value selects the output in the loop. It is built in place because a
    // QFile cannot be copied, and stays empty when there are no mails, so no empty file appears.
    std::optional<Appender> mbox;
    if (singleFiles && parser.value(mails).toInt() > 0)
        mbox.emplace(root.filePath(QStringLiteral("Inbox.mbox")));
    const int mailCount = parser.value(mails).toInt();
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime spreadStart = now.addYears(-parser.value(years).toInt());
    const qint64 spreadSecs = spreadStart.secsTo(now);
    for (int i = 0; i < mailCount; ++i) {
        // Mail i lies at (i + 1) / mailCount of the span: four mails fall at a quarter, half,
        // three quarters and the very end, which is now. Multiplying before dividing keeps the
        // fraction. Without --years, mail 3 is 291 seconds after the base; the cast widens the
        // index so that a large one does not overflow an int.
        const QDateTime when = parser.value(years).toInt() > 0
            ? spreadStart.addSecs(spreadSecs * (i + 1) / std::max(mailCount, 1))
            : base.addSecs(static_cast<qint64>(i) * 97);
        // With n = 3, mails 0, 3 and 6 carry an attachment. Testing for a positive n first avoids
        // a modulo by zero.
        const QByteArray mail = Mail(gen, i, when, body, every > 0 && i % every == 0 ? attachment : 0);
        // The added newline leaves a blank line before the next separator. Body lines are made of
        // listed words and cannot begin with "From ", so they need no quoting. In a Maildir file
        // name the index keeps mails of the same second apart, and ":2,S" marks them as seen.
        if (mbox)
            mbox->Add(MboxSeparator(when) + mail + "\n");
        else
            Write(root.filePath(QStringLiteral("%1/cur/%2.M%3P1.bench:2,S").arg(MailFolder(folderDirs, i)).arg(when.toSecsSinceEpoch()).arg(i)), mail);
    }

    std::optional<Appender> cards;
    if (singleFiles && parser.value(contacts).toInt() > 0)
        cards.emplace(root.filePath(QStringLiteral("Contacts/all.vcf")));
    for (int i = 0, n = parser.value(contacts).toInt(); i < n; ++i) {
        // Both branches make the same draws, so the cards have the same content whichever form is
        // chosen.
        if (cards)
            cards->Add(Contact(gen, i));
        else
            Write(root.filePath(QStringLiteral("Contacts/c%1.vcf").arg(i, 6, 10, QLatin1Char('0'))), Contact(gen, i));
    }

    std::optional<Appender> calendar;
    if (singleFiles && parser.value(events).toInt() > 0) {
        calendar.emplace(root.filePath(QStringLiteral("Calendar/export.ics")));
        // The header and zone go in once, ahead of the first event.
        calendar->Add(QByteArray(kCalendarStart) + kTimeZone);
    }
    for (int i = 0, n = parser.value(events).toInt(); i < n; ++i) {
        // Events start an hour apart and last an hour, so each ends as the next begins. Zone times
        // are used only for the single file, the one that carries the zone definition.
        const QByteArray event = EventComponent(gen, i, base.addSecs(i * 3600), singleFiles);
        if (calendar)
            calendar->Add(event);
        else
            Write(root.filePath(QStringLiteral("Calendar/e%1.ics").arg(i, 6, 10, QLatin1Char('0'))), kCalendarStart + event + kCalendarEnd);
    }
    // Closes the calendar after its last event; without this line the shared file would be an
    // unfinished VCALENDAR.
    if (calendar)
        calendar->Add(kCalendarEnd);

    std::optional<Appender> todo;
    if (singleFiles && parser.value(tasks).toInt() > 0) {
        todo.emplace(root.filePath(QStringLiteral("Tasks/tasks.ics")));
        // No zone definition is needed here, as task times are written in UTC.
        todo->Add(kCalendarStart);
    }
    for (int i = 0, n = parser.value(tasks).toInt(); i < n; ++i) {
        // Tasks start ten minutes apart: task 6 starts an hour after the base.
        const QByteArray task = TaskComponent(gen, i, base.addSecs(i * 600));
        if (todo)
            todo->Add(task);
        else
            Write(root.filePath(QStringLiteral("Tasks/t%1.ics").arg(i, 6, 10, QLatin1Char('0'))), kCalendarStart + task + kCalendarEnd);
    }
    if (todo)
        todo->Add(kCalendarEnd);
    // The Appenders go out of scope here, and their QFile destructors flush and close the shared
    // files.
    return 0;
}
