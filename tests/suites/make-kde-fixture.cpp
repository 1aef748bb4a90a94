// Writes KDE's own files for fixtures/kde the way KDE's programs write them: KOrganizer's
// std.ics through KCalendarCore (the library its akonadi calendar resource saves with),
// KNotes' notes and KMail's local mail as MIME messages in Maildirs through KMime (as akonadi's
// notes and Maildir resources store them), and KAddressBook's contacts as one vCard file each and
// its contact group as a .ctg file through KContacts (as akonadi's contacts resource keeps them in
// ~/.local/share/contacts). Built and run by make-kde-fixture.sh.

#include <KCalendarCore/Event>
#include <KCalendarCore/FileStorage>
#include <KCalendarCore/ICalFormat>
#include <KCalendarCore/Journal>
#include <KCalendarCore/MemoryCalendar>
#include <KCalendarCore/Todo>
#include <KContacts/Addressee>
#include <KContacts/ContactGroup>
#include <KContacts/ContactGroupTool>
#include <KContacts/Email>
#include <KContacts/VCardConverter>
#include <KMime/Message>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimeZone>

using namespace KCalendarCore;

// Builds a small home directory under the path given as the first argument, with main() calling
// one writer per kind of data: a calendar, messages for notes and mail, contacts and a contact
// group. The writers share no state and get their places and texts as arguments, except that the
// calendar's entries are spelt out in its writer. Order matters in two places: std.ics needs its
// directory made beforehand, and the group goes into the directory that the contacts' writer
// creates. A failed save, open or write ends the program through qFatal, so the caller sees a
// failure rather than a fixture with a file missing.
static void WriteCalendar(const QString& path)
{
    const QTimeZone zone("Europe/Berlin");
    MemoryCalendar::Ptr calendar(new MemoryCalendar(zone));

    Event::Ptr meeting(new Event);
    meeting->setUid(QStringLiteral("kde-event-1@tidewell.test"));
    meeting->setSummary(QStringLiteral("Crew briefing"));
    meeting->setLocation(QStringLiteral("Ferry terminal"));
    meeting->setDtStart(QDateTime(QDate(2025, 3, 14), QTime(10, 0), zone));
    meeting->setDtEnd(QDateTime(QDate(2025, 3, 14), QTime(11, 0), zone));
    calendar->addEvent(meeting);

    Event::Ptr holiday(new Event);
    holiday->setUid(QStringLiteral("kde-event-2@tidewell.test"));
    holiday->setSummary(QStringLiteral("Harbour festival"));
    // The null QTime becomes midnight, and the all-day flag below makes the format save a bare
    // date instead of a time. No end is set, so the event covers 21 June alone.
    holiday->setDtStart(QDateTime(QDate(2025, 6, 21), QTime()));
    holiday->setAllDay(true);
    calendar->addEvent(holiday);

    Todo::Ptr todo(new Todo);
    todo->setUid(QStringLiteral("kde-todo-1@tidewell.test"));
    todo->setSummary(QStringLiteral("Paint the bollards"));
    // The task has a due time but no start.
    todo->setDtDue(QDateTime(QDate(2025, 4, 1), QTime(17, 0), zone));
    calendar->addTodo(todo);

    Journal::Ptr journal(new Journal);
    journal->setUid(QStringLiteral("kde-journal-1@tidewell.test"));
    journal->setSummary(QStringLiteral("Storm log"));
    journal->setDescription(QStringLiteral("Gusts of 9 Beaufort at the pier head."));
    journal->setDtStart(QDateTime(QDate(2025, 2, 2), QTime(7, 30), zone));
    calendar->addJournal(journal);

    // FileStorage takes ownership of the ICalFormat, so it is not deleted here. Saving does not
    // create the directory of `path`; main() has done that before the call.
    FileStorage storage(calendar, path, new ICalFormat);
    if (!storage.save())
        qFatal("cannot save %s", qPrintable(path));
}

// A message into the Maildir `dir` as the Maildir resources keep one: in cur/, seen.
static void WriteMessage(const QString& dir, const QString& unique, const QString& subject, const QString& body,
                         const QByteArray& from, const QDateTime& date)
{
    KMime::Message message;
    message.subject()->fromUnicodeString(subject, "utf-8");
    // Notes pass an empty `from` and so get neither a From nor a To header; mail gets both, with
    // one fixed recipient.
    if (!from.isEmpty()) {
        message.from()->from7BitString(from);
        message.to()->from7BitString("me@home.example");
    }
    message.date()->setDateTime(date);
    message.contentType()->setMimeType("text/plain");
    message.contentType()->setCharset("utf-8");
    message.setBody(body.toUtf8() + '\n');
    // Assembling has to follow the header and body calls above: it writes the header fields into
    // the encoded form that encodedContent() returns below.
    message.assemble();
    // A Maildir consists of all three directories, even though messages go into cur/ alone.
    // mkpath() succeeds on a directory that exists, so a second message can go into the same
    // Maildir.
    for (const char* sub : {"/cur", "/new", "/tmp"})
        QDir().mkpath(dir + QLatin1String(sub));
    // The part after the colon is Maildir's flag field, with S for seen: the first note becomes
    // cur/1740826800.R1.kde:2,S. `unique` must differ between messages of one Maildir, or the
    // later one replaces the earlier.
    QFile file(dir + QStringLiteral("/cur/") + unique + QStringLiteral(":2,S"));
    if (!file.open(QIODevice::WriteOnly) || file.write(message.encodedContent()) < 0)
        qFatal("cannot write %s", qPrintable(file.fileName()));
}

// A contact as KAddressBook saves one: a vCard 3.0 file named by its UID.
static void WriteContact(const QString& dir, const QString& uid, const QString& given, const QString& family,
                         const QString& email, const QString& phone)
{
    KContacts::Addressee contact;
    contact.setUid(uid);
    contact.setGivenName(given);
    contact.setFamilyName(family);
    // The formatted name is put together here, such as "Ilse Brandt", so it agrees with the two
    // name parts.
    contact.setFormattedName(given + QLatin1Char(' ') + family);
    KContacts::Email address(email);
    address.setPreferred(true);
    contact.addEmail(address);
    contact.insertPhoneNumber(KContacts::PhoneNumber(phone, KContacts::PhoneNumber::Cell));
    QDir().mkpath(dir);
    QFile file(dir + QLatin1Char('/') + uid + QStringLiteral(".vcf"));
    // The card is made before the file is opened, so an empty card ends the program without
    // leaving an empty .vcf behind.
    const QByteArray card = KContacts::VCardConverter().createVCard(contact, KContacts::VCardConverter::v3_0);
    if (card.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(card) < 0)
        qFatal("cannot write %s", qPrintable(file.fileName()));
}

// A contact group as KAddressBook saves one beside the contacts: no vCard, a .ctg file.
static void WriteContactGroup(const QString& dir, const QString& uid, const QString& name, const QStringList& members)
{
    KContacts::ContactGroup group(name);
    group.setId(uid);
    // Members are held by contact UID, not by name or address, so a member must equal the `uid`
    // some WriteContact() call was given.
    for (const QString& member : members)
        group.append(KContacts::ContactGroup::ContactReference(member));
    // There is no mkpath() here: `dir` must exist already, which it does once a contact has been
    // written to it.
    QFile file(dir + QLatin1Char('/') + uid + QStringLiteral(".ctg"));
    if (!file.open(QIODevice::WriteOnly) || !KContacts::ContactGroupTool::convertToXml(group, &file))
        qFatal("cannot write %s", qPrintable(file.fileName()));
}

// Expects the directory that is to act as the home as its first argument, and puts everything
// below .local/share in it.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString share = app.arguments().at(1) + QStringLiteral("/.local/share");
    QDir().mkpath(share + QStringLiteral("/korganizer"));
    WriteCalendar(share + QStringLiteral("/korganizer/std.ics"));

    // A fixed offset of 3600 seconds makes this 11:00 UTC whatever zone the machine is in. That
    // instant is 1740826800 in Unix seconds, the number the first message's file name starts with;
    // the later names count up by one while the Date header stays at noon.
    const QDateTime noon(QDate(2025, 3, 1), QTime(12, 0), Qt::OffsetFromUTC, 3600);
    WriteMessage(share + QStringLiteral("/notes/akonotes0"), QStringLiteral("1740826800.R1.kde"),
                 QStringLiteral("Ferry times"), QStringLiteral("Last ferry 23:10 on weekdays."), {}, noon);
    WriteMessage(share + QStringLiteral("/notes/akonotes0"), QStringLiteral("1740826801.R2.kde"),
                 QStringLiteral("Gate code"), QStringLiteral("Ask the harbour master."), {}, noon);
    WriteMessage(share + QStringLiteral("/local-mail/inbox"), QStringLiteral("1740826802.R3.kde"),
                 QStringLiteral("Mooring fees"), QStringLiteral("The new fees start in April."),
                 "Harbour Office <office@harbour.example>", noon);
    // A subfolder does not lie inside its parent's Maildir: the children of `inbox` are kept
    // beside it in `.inbox.directory`, so this is the folder Harbour under inbox.
    WriteMessage(share + QStringLiteral("/local-mail/.inbox.directory/Harbour"), QStringLiteral("1740826803.R4.kde"),
                 QStringLiteral("Berth list"), QStringLiteral("Attached in the next mail."),
                 "Harbour Office <office@harbour.example>", noon);

    const QString contacts = share + QStringLiteral("/contacts");
    WriteContact(contacts, QStringLiteral("kde-contact-1"), QStringLiteral("Ilse"), QStringLiteral("Brandt"),
                 QStringLiteral("ilse@harbour.example"), QStringLiteral("+49 421 555 0101"));
    WriteContact(contacts, QStringLiteral("kde-contact-2"), QStringLiteral("Tomas"), QStringLiteral("Lind"),
                 QStringLiteral("tomas@ferry.example"), QStringLiteral("+46 31 555 0102"));
    WriteContact(contacts, QStringLiteral("kde-contact-3"), QStringLiteral("Noor"), QStringLiteral("Haddad"),
                 QStringLiteral("noor@pier.example"), QStringLiteral("+31 10 555 0103"));
    // The UIDs are those of the first two contacts above. The third stays outside, so the group
    // differs from the whole address book.
    WriteContactGroup(contacts, QStringLiteral("kde-group-1"), QStringLiteral("Crew"),
                      {QStringLiteral("kde-contact-1"), QStringLiteral("kde-contact-2")});
    return 0;
}
