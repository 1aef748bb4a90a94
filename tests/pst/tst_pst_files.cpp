// The PST source over real Outlook files: the package pst-extractor's enron.pst and offline
// caches, compared with the listings the package ships (output.txt of 1.12.0, "mtnman tree.txt"
// and the expectations of 1.0.0), plus cut copies.

#include "PstTestData.h"
#include "support/ItemAnswers.h"
#include "sources/pst/Pff.h"
#include "sources/pst/PstStore.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <functional>
#include <map>

using namespace tw;
using outlook::Prop;

namespace {

// The folders and items output.txt lists for one file, by folder path below `top` (the
// folder the store shows the subfolders of), in the listing's order.
struct Listing {
    // Every folder below the top is here, with or without items, while the two maps hold a key
    // only for folders in which the listing names an item.
    QStringList paths;
    std::map<QString, QStringList> items;     // "sender | subject"
    std::map<QString, QStringList> subjects;

    // A path without a key gives an empty list, so a folder the listing shows without items
    // compares equal to an empty folder of the store.
    QStringList Items(const QString& path) const { return Find(items, path); }
    QStringList Subjects(const QString& path) const { return Find(subjects, path); }

private:
    static QStringList Find(const std::map<QString, QStringList>& map, const QString& path)
    {
        const auto found = map.find(path);
        return found == map.end() ? QStringList() : found->second;
    }
};

// The listing was captured from a terminal, which padded a line with blanks, so a subject's
// own trailing blanks cannot be told from padding: both sides are compared without them.
QString WithoutTrailingBlanks(QString text)
{
    // Only the blank itself is cut. Leading blanks, tabs and blanks inside the text stay and still
    // count in a comparison.
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text;
}

// Works on its own copy and keeps order and length: an entry of blanks alone becomes an empty
// string and is not dropped, so list sizes stay comparable.
QStringList WithoutTrailingBlanks(QStringList list)
{
    for (QString& text : list)
        text = WithoutTrailingBlanks(text);
    return list;
}

// `file`: the section of output.txt that lists it; empty: the whole of `listingFile`, a listing
// of one file ("mtnman tree.txt" of 1.0.0, which gives items as "Email: N - subject").
Listing ReadListing(const QString& file, const QString& top, const char* listingFile = "output.txt")
{
    QFile text(test::PstTestFile(listingFile));
    // QVERIFY leaves the function with a plain return and so cannot be used where a Listing is
    // returned. qFatal ends the whole program instead, so no test goes on with an empty listing.
    if (!text.open(QIODevice::ReadOnly))
        qFatal("cannot read the listing");
    Listing listing;
    // With an empty name there is no section to wait for, and entries count from the first line
    // on.
    bool inFile = file.isEmpty();
    // At each entry the list is cut back to that entry's ancestors, so it holds the path from the
    // listing's root down to the folder read last.
    QStringList stack;  // folder names by depth, from 1
    QTextStream in(&text);
    while (!in.atEnd()) {
        // Cutting the padding here also lets a padded section header match exactly below, and
        // leaves folder names and subjects without trailing blanks from the start.
        const QString line = WithoutTrailingBlanks(in.readLine());
        if (line.startsWith(QLatin1String("./testdata/"))) {
            // Every header decides anew: the wanted file's header switches reading on, the next
            // file's switches it off again.
            inFile = line == QLatin1String("./testdata/") + file;
            continue;
        }
        // The column of the branch mark gives the depth. Lines without a mark are no entries and
        // are passed over, as are all lines outside the wanted section.
        const int mark = line.indexOf(QLatin1String("|- "));
        if (!inFile || mark < 0)
            continue;
        // Each level is indented by three columns: a mark in column 0 is depth 1, in column 3
        // depth 2, in column 6 depth 3.
        const int depth = mark / 3 + 1;
        const QString text = line.mid(mark + 3);
        // Keeps the names above this entry and drops earlier siblings and whatever lay below them.
        // At depth 3 the first two names stay, and they are the parent path of a folder and an
        // item alike.
        stack = stack.mid(0, depth - 1);
        const QString parent = stack.join(QLatin1Char('\\'));
        if (text.startsWith(QLatin1String("Sender: "))) {
            // "Sender: S, Subject: T"; an empty subject leaves no blank after the colon.
            const int mark = text.indexOf(QLatin1String(", Subject:"));
            // The label ", Subject:" is 10 characters long and "Sender: " is 8. For "Sender: Al,
            // Subject: Hi" the mark is 10, the rest from 20 is " Hi", and without its one leading
            // blank the subject is "Hi"; the sender is the 2 characters from 8.
            const QString subject = text.mid(mark + 10).mid(text.mid(mark + 10).startsWith(QLatin1Char(' ')) ? 1 : 0);
            // Cuts off the top folder and the backslash after it: "Top of Personal Folders" has 23
            // characters, so the path goes on from 24 with "lokay-m". For an item lying in the top
            // folder itself nothing is left and the key is empty.
            const QString path = parent.mid(top.size() + 1);
            // Joining can bring a trailing blank back: an empty subject gives "Al | ", which
            // becomes "Al |". The tests cut the store's side in the same way before comparing.
            listing.items[path] << WithoutTrailingBlanks(text.mid(8, mark - 8) + QLatin1String(" | ") + subject);
            listing.subjects[path] << subject;
            continue;
        }
        if (text.startsWith(QLatin1String("Email: "))) {
            // The first " - " ends the number, so a subject with a dash of its own stays whole:
            // "Email: 3 - a - b" gives "a - b". This form names no sender, so only the subjects
            // are filled and Items() stays empty for such a listing.
            listing.subjects[parent.mid(top.size() + 1)] << text.mid(text.indexOf(QLatin1String(" - ")) + 3);
            continue;
        }
        // Whatever is neither form of item is a folder name. The stack was cut to depth - 1 names,
        // so with this one it is as long as the entry is deep.
        stack << text;
        const QString path = stack.join(QLatin1Char('\\'));
        // The backslash belongs to the test: it leaves out the top folder itself and also a
        // neighbour whose name merely begins with the same words.
        if (path.startsWith(top + QLatin1Char('\\')))
            listing.paths << path.mid(top.size() + 1);
    }
    return listing;
}

// The collection ends with this function while the folder is handed on, so callers rely on a
// folder that works without the collection it came from. Any count but one ends the program, as no
// test could go on sensibly.
std::unique_ptr<outlook::Folder> OnlyStore(outlook::Application& application)
{
    auto stores = application.SessionFolders();
    if (stores->Count() != 1)
        qFatal("one store expected");
    return stores->Item(1);
}

// Starting from an empty path makes the first level bare names, so the store's own name is in no
// path. A folder comes before its subfolders, the order in which the listings are written too.
std::vector<test::FolderListing> Walk(outlook::Folder& store)
{
    std::vector<test::FolderListing> folders;
    auto children = store.GetFolders();
    test::ListFolders(*children, QString(), folders);
    return folders;
}

// Returns the first item whose subject is exactly equal, letter case and blanks included, or null
// if there is none. Callers check for null before they use the item.
std::unique_ptr<outlook::Item> ItemWithSubject(outlook::Folder& folder, const QString& subject)
{
    auto items = folder.GetItems();
    for (int32_t i = 1; i <= items->Count(); ++i) {
        auto item = items->Item(i);
        if (item->Text(Prop::Subject) == subject)
            return item;
    }
    return nullptr;
}

// Goes down one name at a time and returns null as soon as a name is not found, so a caller cannot
// tell which level was missing. The store itself is only borrowed for the search.
std::unique_ptr<outlook::Folder> FolderAt(outlook::Folder& store, const QString& path)
{
    std::unique_ptr<outlook::Folder> folder;
    // Points at the folder searched next and owns nothing: first the caller's store, then whatever
    // `folder` holds.
    outlook::Folder* at = &store;
    for (const QString& name : path.split(QLatin1Char('\\'))) {
        // The child is looked up before the assignment destroys the parent that `at` points to.
        // From here until `at` is set again below it must not be used, and the child has to work
        // without its parent object.
        folder = at->GetFolders()->Item(name);
        if (!folder)
            return nullptr;
        at = folder.get();
    }
    return folder;
}

// A copy of the first `size` bytes of a file.
bool CopyCut(const QString& from, const QString& to, qint64 size)
{
    QFile whole(from);
    QFile cut(to);
    // True only if exactly `size` bytes were copied: a source that is shorter yields fewer bytes
    // and the comparison fails. Both files close on return, so the copy is complete on disk before
    // the caller opens it.
    return whole.open(QIODevice::ReadOnly) && cut.open(QIODevice::WriteOnly) && cut.write(whole.read(size)) == size;
}

// Comparing in UTC keeps the expected texts the same in every time zone the tests run in. The
// format has no seconds, so times are compared to the minute.
QString Utc(const QDateTime& time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Every answer of every item of every store, one line each ("path #n: answer"), in walk order.
QStringList EveryAnswer(outlook::Application& application)
{
    QStringList lines;
    // The function calls itself, so it needs a name with a written type: a lambda held by auto
    // could not be used inside its own initializer. Everything is captured by reference, which is
    // fine as it does not outlive this call.
    const std::function<void(outlook::Folders&, const QString&)> walk = [&](outlook::Folders& folders,
                                                                             const QString& path) {
        for (int32_t i = 1; i <= folders.Count(); ++i) {
            auto folder = folders.Item(i);
            const QString here = path + QLatin1Char('\\') + folder->Name();
            auto items = folder->GetItems();
            for (int32_t k = 1; k <= items->Count(); ++k)
                for (const QString& answer : test::Answers(*items->Item(k)))
                    lines << QStringLiteral("%1 #%2: %3").arg(here).arg(k).arg(answer);
            // Subfolders follow the items of their parent. The order depends on the stores alone,
            // so two walks can be compared line by line.
            walk(*folder->GetFolders(), here);
        }
    };
    // The store's name starts every path, which keeps the lines of several stores apart. Stores
    // come in the order the application lists them.
    auto stores = application.SessionFolders();
    for (int32_t i = 1; i <= stores->Count(); ++i)
        walk(*stores->Item(i)->GetFolders(), stores->Item(i)->Name());
    return lines;
}

}  // namespace

// Each test opens the files it needs itself and shares no member with the others, so any one can
// be run alone. Tests that cut or replace a file work on a copy in a temporary folder and leave
// the fetched files unchanged.
class TestPstFiles : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this slot by its name before all others and skips the tests if it fails, so a
    // missing file is reported once here.
    void initTestCase()
    {
        // The fixture fetches the files; without them these tests fail rather than pass unseen.
        for (const char* name : {"enron.pst", "output.txt", "pstextractortest@outlook.com.ost", "attachments/text.txt",
                                 "mtnman1965@outlook.com.ost", "mtnman tree.txt"})
            QVERIFY2(QFile::exists(test::PstTestFile(name)),
                     qPrintable(QStringLiteral("missing test data %1; see tests/pst/fetch-pst-testdata.sh").arg(test::PstTestFile(name))));
    }

    // Every folder below "Top of Personal Folders", in order, with the sender and subject of
    // every item as the package's own listing gives them.
    void enronFoldersAndItemsMatchTheListing()
    {
        const auto application = pst::OpenPstStores({test::PstTestFile("enron.pst")});
        const auto store = OnlyStore(*application);
        QCOMPARE(store->Name(), QStringLiteral("Personal folders"));
        QCOMPARE(store->DefaultItemType(), ItemKind::Mail);

        const Listing expected = ReadListing(QStringLiteral("enron.pst"), QStringLiteral("Top of Personal Folders"));
        const std::vector<test::FolderListing> folders = Walk(*store);
        QStringList paths;
        for (const auto& folder : folders)
            paths << folder.path;
        // The listing is the first measure and the written names below are the second: they catch
        // a listing read wrongly, since a section that was not found gives no paths at all.
        QCOMPARE(paths, expected.paths);
        QCOMPARE(paths, QStringList({QStringLiteral("Deleted Items"), QStringLiteral("lokay-m"),
                                     QStringLiteral("lokay-m\\MLOKAY (Non-Privileged)"),
                                     QStringLiteral("lokay-m\\MLOKAY (Non-Privileged)\\TW-Commercial Group"),
                                     QStringLiteral("lokay-m\\MLOKAY (Non-Privileged)\\Systems"),
                                     QStringLiteral("lokay-m\\MLOKAY (Non-Privileged)\\Sent Items"),
                                     QStringLiteral("lokay-m\\MLOKAY (Non-Privileged)\\Personal")}));
        // The lookup by at() throws for a path not named here. That cannot happen in the loop, as
        // the paths have just been found equal to these seven and a failed QCOMPARE leaves the
        // test.
        const std::map<QString, int> counts{{QStringLiteral("Deleted Items"), 0},
                                            {QStringLiteral("lokay-m"), 0},
                                            {QStringLiteral("lokay-m\\MLOKAY (Non-Privileged)"), 1},
                                            {QStringLiteral("lokay-m\\MLOKAY (Non-Privileged)\\TW-Commercial Group"), 14},
                                            {QStringLiteral("lokay-m\\MLOKAY (Non-Privileged)\\Systems"), 7},
                                            {QStringLiteral("lokay-m\\MLOKAY (Non-Privileged)\\Sent Items"), 2},
                                            {QStringLiteral("lokay-m\\MLOKAY (Non-Privileged)\\Personal"), 47}};
        for (const auto& folder : folders) {
            QCOMPARE(folder.kind, ItemKind::Mail);
            QCOMPARE(folder.items.size(), counts.at(folder.path));
            // The expected side was already cut when the listing was read, so only the store's
            // side needs it here.
            QCOMPARE(WithoutTrailingBlanks(folder.items), expected.Items(folder.path));
        }
    }

    // One mail, every field checked by hand against the file.
    void enronMailReadByHand()
    {
        const auto application = pst::OpenPstStores({test::PstTestFile("enron.pst")});
        const auto store = OnlyStore(*application);
        const auto folder = FolderAt(*store, QStringLiteral("lokay-m\\MLOKAY (Non-Privileged)\\TW-Commercial Group"));
        QVERIFY(folder);
        // Collections count from 1, as in the Outlook object model, so this is the first mail.
        const auto mail = folder->GetItems()->Item(1);
        QCOMPARE(mail->ClassName(), QStringLiteral("MailItem"));
        QCOMPARE(mail->Text(Prop::Subject), QStringLiteral("New OBA's"));
        QCOMPARE(mail->Text(Prop::SenderName), QStringLiteral("Lee  Dennis"));
        QCOMPARE(mail->Text(Prop::To), QStringLiteral("Lindberg  Lorraine; Watson  Kimberly"));
        QCOMPARE(mail->Text(Prop::CC), QStringLiteral("Lee  Dennis"));
        QCOMPARE(Utc(mail->Date(Prop::ReceivedTime)), QStringLiteral("2001-10-22 20:06"));
        QCOMPARE(Utc(mail->Date(Prop::CreationTime)), QStringLiteral("2009-05-11 19:17"));
        // 24 bytes in hex. The last four, 24 00 20 00, are the item's node with the lowest byte
        // first: 0x00200024, or 2097188. itemKeysAreTheNodes relies on this ending.
        QCOMPARE(mail->Text(Prop::EntryID), QStringLiteral("00000000B688AEC0B1E86043A526ADD35FD0674624002000"));
        const QString body = mail->Text(Prop::Body);
        QVERIFY2(body.startsWith(QStringLiteral("The attached OBA's have been submitted to the customers for their signature.")),
                 qPrintable(body.left(200)));
        // Line ends in a body come without a carriage return, whatever the file holds.
        QVERIFY(!body.contains(QLatin1Char('\r')));
        QCOMPARE(mail->Text(Prop::Categories), QString());

        auto attachments = mail->GetAttachments();
        QCOMPARE(attachments->Count(), 11);
        auto first = attachments->Item(1);
        QCOMPARE(first->FileName(), QStringLiteral("OBA_27602_Citizens.doc"));
        QBuffer content;
        // The buffer has to be open for writing before the attachment is saved into it.
        content.open(QIODevice::WriteOnly);
        first->SaveAsFile(content);
        QCOMPARE(content.size(), 53760);
        // An OLE compound document, as a Word .doc begins.
        QVERIFY(content.data().startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")));
        // The index equals the count, so the last item is in reach.
        QCOMPARE(attachments->Item(11)->FileName(), QStringLiteral("OBA_RedCedar_27728.doc"));

        // A mail has no appointment fields.
        QVERIFY_EXCEPTION_THROWN(mail->Date(Prop::Start), outlook::Error);
    }

    // An offline cache: no store name and no IPM subtree entry of its own; hidden folders left out.
    void offlineCacheShowsTheMailboxFolders()
    {
        const auto application = pst::OpenPstStores({test::PstTestFile("pstextractortest@outlook.com.ost")});
        const auto store = OnlyStore(*application);
        // With no name of its own the store takes the file's name, less the last extension only:
        // ".ost" goes, ".com" stays.
        QCOMPARE(store->Name(), QStringLiteral("pstextractortest@outlook.com"));
        const Listing expected = ReadListing(QStringLiteral("pstextractortest@outlook.com.ost"),
                                             QStringLiteral("Root - Mailbox\\IPM_SUBTREE"));
        // Collects what the store shows, by path, so that the checks after the loop can ask both
        // for a folder's kind and for its absence.
        std::map<QString, ItemKind> kinds;
        for (const auto& folder : Walk(*store)) {
            kinds[folder.path] = folder.kind;
            // Checked in this direction only: the listing also names the hidden folders, which the
            // store must not show.
            QVERIFY2(expected.paths.contains(folder.path), qPrintable(folder.path));
            // The listing gives appointments a sender, which the object model's appointment lacks.
            // Its reader stopped after the first 24 of the holidays' 160 items.
            const QStringList subjects = expected.Subjects(folder.path);
            // Compares as many subjects as the listing has, 24 for the holidays. Alone this would
            // let surplus items pass, so the sizes are compared as well for every other folder.
            QCOMPARE(WithoutTrailingBlanks(folder.subjects.mid(0, subjects.size())), subjects);
            if (folder.path != u"Calendar\\United States holidays")
                QCOMPARE(folder.subjects.size(), subjects.size());
            if (folder.kind == ItemKind::Mail)
                QCOMPARE(WithoutTrailingBlanks(folder.items), expected.Items(folder.path));
        }
        // at() throws if the folder was not walked, so these lines check that the folders are
        // shown as well as their kinds.
        QCOMPARE(kinds.at(QStringLiteral("Inbox")), ItemKind::Mail);
        QCOMPARE(kinds.at(QStringLiteral("Calendar")), ItemKind::Appointment);
        QCOMPARE(kinds.at(QStringLiteral("Calendar\\Birthdays")), ItemKind::Appointment);
        QCOMPARE(kinds.at(QStringLiteral("Contacts")), ItemKind::Contact);
        QCOMPARE(kinds.at(QStringLiteral("Tasks")), ItemKind::Task);
        QCOMPARE(kinds.at(QStringLiteral("Journal")), ItemKind::Journal);
        QCOMPARE(kinds.at(QStringLiteral("Notes")), ItemKind::Note);
        QCOMPARE(kinds.at(QStringLiteral("Conversation History")), ItemKind::Mail);
        for (const char* hidden : {"Yammer Root", "Files", "Conversation Action Settings", "ExternalContacts",
                                   "Quick Step Settings", "Contacts\\Companies", "Contacts\\Recipient Cache"})
            QVERIFY2(kinds.count(QString::fromUtf8(hidden)) == 0, hidden);
        // The loop only looks at folders that were walked and would pass without this one, so its
        // presence is asked for here.
        QVERIFY(kinds.count(QStringLiteral("Calendar\\United States holidays")) == 1);
    }

    // Covers an all-day event, a single meeting, three series and an invitation. Each is found by
    // its subject, so the order of items in the calendar does not matter.
    void offlineCacheAppointments()
    {
        const auto application = pst::OpenPstStores({test::PstTestFile("pstextractortest@outlook.com.ost")});
        const auto store = OnlyStore(*application);
        const auto calendar = FolderAt(*store, QStringLiteral("Calendar"));
        QVERIFY(calendar);

        const auto allDay = ItemWithSubject(*calendar, QStringLiteral("all day event for 3 days"));
        QVERIFY(allDay);
        QCOMPARE(allDay->ClassName(), QStringLiteral("AppointmentItem"));
        QVERIFY(allDay->Flag(Prop::AllDayEvent));
        // Duration counts minutes, 3 * 24 * 60 = 4320, while secsTo counts seconds, 259200. The
        // end therefore lies three full days after the start and not at the start of the third
        // day.
        QCOMPARE(allDay->Number(Prop::Duration), 3 * 24 * 60);
        QCOMPARE(allDay->Date(Prop::Start).secsTo(allDay->Date(Prop::End)), 3 * 24 * 3600);
        QCOMPARE(allDay->Number(Prop::BusyStatus), 0);  // shown as free

        const auto meeting = ItemWithSubject(*calendar, QStringLiteral("just a regular meeting"));
        QVERIFY(meeting);
        QVERIFY(!meeting->Flag(Prop::AllDayEvent));
        QCOMPARE(meeting->Number(Prop::Duration), 30);
        QCOMPARE(meeting->Date(Prop::Start).secsTo(meeting->Date(Prop::End)), 30 * 60);
        QCOMPARE(meeting->Text(Prop::Location), QString());
        QCOMPARE(meeting->Number(Prop::BusyStatus), 2);

        QVERIFY(!meeting->Flag(Prop::IsRecurring));
        // An item that does not recur gives its own end as the end of the pattern, so a reader
        // needs no case of its own for it.
        QCOMPARE(meeting->Date(Prop::PatternEndDate), meeting->Date(Prop::End));

        // Series: the end of the last occurrence, none for one without end.
        const struct {
            const char* subject;
            const char* lastEnd;  // UTC; empty: no end
        } series[] = {
            {"repeats every monday for 10 weeks", "2021-10-11 18:00"},  // 10 to 11 AM at UTC-7
            {"repeats for 3 days", "2021-08-12 19:30"},
            {"Occurs every August 13 effective 8/13/2021 from 10:00 AM to 10:30 AM", ""},
        };
        for (const auto& one : series) {
            const auto item = ItemWithSubject(*calendar, QString::fromUtf8(one.subject));
            QVERIFY2(item, one.subject);
            QVERIFY(item->Flag(Prop::IsRecurring));
            // Ten Mondays of which the last is 2021-10-11 begin 9 * 7 = 63 days earlier, on
            // 2021-08-09. The date is the end of the last occurrence, not its start: 11 AM at
            // UTC-7 is 18:00 UTC.
            const QDateTime lastEnd = item->Date(Prop::PatternEndDate);
            // A series without end answers NoDate() and does not throw, so "no end" can be told
            // from a property the item lacks.
            if (*one.lastEnd == '\0')
                QCOMPARE(lastEnd, outlook::NoDate());
            else
                QCOMPARE(Utc(lastEnd), QString::fromUtf8(one.lastEnd));
        }

        const auto invited = ItemWithSubject(*calendar, QStringLiteral("meeting from Ed"));
        QVERIFY(invited);
        QCOMPARE(invited->Text(Prop::RequiredAttendees), QStringLiteral("epfromer@gmail.com; pstextractortest@outlook.com"));
        QVERIFY(invited->Text(Prop::Body).startsWith(QStringLiteral("You have been invited to the following event.")));
        QCOMPARE(invited->GetLinks()->Count(), 0);
        // An appointment throws for the sender instead of answering with an empty text. This is
        // why ListFolders asks HasSender about the class before it reads the name.
        QVERIFY_EXCEPTION_THROWN(invited->Text(Prop::SenderName), outlook::Error);
    }

    // The attachments come out byte for byte as the package keeps their originals.
    void attachmentsSaveTheOriginalBytes()
    {
        const auto application = pst::OpenPstStores({test::PstTestFile("pstextractortest@outlook.com.ost")});
        // The store object ends with this statement. The inbox is used further on with only the
        // application still held.
        const auto inbox = FolderAt(*OnlyStore(*application), QStringLiteral("Inbox"));
        QVERIFY(inbox);
        const auto mail = ItemWithSubject(*inbox, QStringLiteral("text, jpg, pdf attachments"));
        QVERIFY(mail);
        auto attachments = mail->GetAttachments();
        QCOMPARE(attachments->Count(), 3);
        for (int32_t k = 1; k <= 3; ++k) {
            auto attachment = attachments->Item(k);
            const QString name = attachment->FileName();
            // The original is looked up under the name the attachment gives, so a wrong name
            // already fails when the file is opened.
            QFile original(test::PstTestFile("attachments/") + name);
            QVERIFY2(original.open(QIODevice::ReadOnly), qPrintable(name));
            QBuffer saved;
            saved.open(QIODevice::WriteOnly);
            attachment->SaveAsFile(saved);
            // QVERIFY2 and not QCOMPARE, so that a failure names the attachment.
            QVERIFY2(saved.data() == original.readAll(), qPrintable(name));
        }
        // An index past the count throws, whereas a folder looked up by a name that does not exist
        // gives null, as FolderAt expects.
        QVERIFY_EXCEPTION_THROWN(attachments->Item(4), outlook::Error);
    }

    // The store keeps the folders it has listed: after a walk, every folder found again by its
    // path, in any letter case and more than once, is the same folder with the same items.
    void foldersFoundAgainByPathAfterTheWalk()
    {
        const auto application = pst::OpenPstStores({test::PstTestFile("pstextractortest@outlook.com.ost")});
        const std::vector<test::FolderListing> walked = Walk(*OnlyStore(*application));
        // Without some folders the loops below would check nothing and pass.
        QVERIFY(walked.size() > 10);
        // The first round asks with the paths as walked, the second in capitals,
        // "CALENDAR\BIRTHDAYS" for "Calendar\Birthdays". As the application is the same
        // throughout, the second round meets folders already asked for.
        for (int round = 0; round < 2; ++round) {
            for (const auto& expected : walked) {
                const QString path = round == 0 ? expected.path : expected.path.toUpper();
                const auto store = application->SessionFolders()->Item(QStringLiteral("pstextractortest@outlook.com"));
                QVERIFY(store);
                const auto folder = FolderAt(*store, path);
                QVERIFY2(folder, qPrintable(path));
                // The name comes back as stored even when asked for in capitals. section() with -1
                // takes the last part, "Birthdays" of "Calendar\Birthdays".
                QCOMPARE(folder->Name(), expected.path.section(QLatin1Char('\\'), -1));
                QCOMPARE(folder->DefaultItemType(), expected.kind);
                QStringList subjects;
                auto items = folder->GetItems();
                for (int32_t k = 1; k <= items->Count(); ++k)
                    subjects << items->Item(k)->Text(Prop::Subject);
                QCOMPARE(subjects, expected.subjects);
            }
        }
        // A folder already found must be looked for among the children of the folder asked, not by
        // its name alone: the Inbox has no Inbox below it.
        QVERIFY(!FolderAt(*OnlyStore(*application), QStringLiteral("Inbox\\Inbox")));
    }

    // An item's key is its node, the same in every collection of the folder and another for
    // every item: the node the item's EntryID ends in.
    void itemKeysAreTheNodes()
    {
        const auto application = pst::OpenPstStores({test::PstTestFile("enron.pst")});
        const auto store = OnlyStore(*application);
        const auto folder = FolderAt(*store, QStringLiteral("lokay-m\\MLOKAY (Non-Privileged)\\Personal"));
        QVERIFY(folder);
        auto items = folder->GetItems();
        // A second collection of the same folder shows that a key belongs to the item and not to
        // the collection it was read from.
        auto again = folder->GetItems();
        QSet<QByteArray> keys;
        for (int32_t i = 1; i <= items->Count(); ++i) {
            const QByteArray key = items->ItemKey(i);
            QVERIFY(!key.isEmpty());
            QCOMPARE(again->ItemKey(i), key);
            keys.insert(key);
            const QByteArray node = QByteArray::fromHex(items->Item(i)->Text(Prop::EntryID).right(8).toLatin1());
            // Puts the four bytes together with the lowest first. The cast to uint8_t comes before
            // the widening because char may be signed: a byte of 0x80 would otherwise fill all
            // higher bits with ones.
            uint32_t id = 0;
            for (int b = 0; b < 4; ++b)
                id |= static_cast<uint32_t>(static_cast<uint8_t>(node[b])) << (8 * b);
            // The key is the node as decimal text, such as "2097188" for 0x00200024, not its raw
            // bytes.
            QCOMPARE(key, QByteArray::number(id));
        }
        // A set drops duplicates, so 47 keys for the folder's 47 items means that no two share
        // one.
        QCOMPARE(keys.size(), 47);
    }

    // A link reads the file as it is then: a file changed between two links shows its new folders.
    void relinkSeesAChangedFile()
    {
        // Declared first and so destroyed last: the applications opened on the file are gone
        // before the folder is removed, which matters on Windows, where an open file may refuse to
        // be deleted.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mail.pst"));
        QVERIFY(QFile::copy(test::PstTestFile("enron.pst"), path));
        const auto first = pst::OpenPstStores({path});
        const auto before = Walk(*OnlyStore(*first));
        QCOMPARE(before.front().path, QStringLiteral("Deleted Items"));

        // QFile::copy does not overwrite, so the old file has to go first. The first application
        // still exists at this point and must not stand in the way.
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::copy(test::PstTestFile("pstextractortest@outlook.com.ost"), path));
        const auto second = pst::OpenPstStores({path});
        QStringList paths;
        for (const auto& folder : Walk(*OnlyStore(*second)))
            paths << folder.path;
        QVERIFY2(paths.contains(QStringLiteral("Calendar\\Birthdays")), qPrintable(paths.join(u',')));
        QVERIFY(!paths.contains(QStringLiteral("lokay-m")));
        // The walk above lists folders, this looks them up by path. Neither way may answer with a
        // folder of the file that was there before.
        QVERIFY(FolderAt(*OnlyStore(*second), QStringLiteral("Inbox")));
        QVERIFY(!FolderAt(*OnlyStore(*second), QStringLiteral("lokay-m")));
    }

    // The fourth file (pst-extractor 1.0.0): every folder the package lists below the mailbox's
    // IPM subtree, with the subjects of its items.
    void mtnmanFoldersMatchTheListing()
    {
        const auto application = pst::OpenPstStores({test::PstTestFile("mtnman1965@outlook.com.ost")});
        const auto store = OnlyStore(*application);
        QCOMPARE(store->Name(), QStringLiteral("mtnman1965@outlook.com"));
        // This listing has no sections, hence the empty name. Its items carry no sender, so only
        // subjects can be compared.
        const Listing expected = ReadListing(QString(), QStringLiteral("Root - Mailbox\\IPM_SUBTREE"), "mtnman tree.txt");
        QStringList paths;
        for (const auto& folder : Walk(*store)) {
            paths << folder.path;
            QVERIFY2(expected.paths.contains(folder.path), qPrintable(folder.path));
            // The listing was taken before the last items came (the second mail sent, the second
            // contact, the distribution list), and keeps its own order within a folder.
            const QStringList subjects = expected.Subjects(folder.path);
            // Each listed subject must be in the folder, in any place. Items the store has beyond
            // the listing are allowed here, and the sizes are compared only for the kinds below.
            for (const QString& subject : subjects)
                QVERIFY2(folder.subjects.contains(subject), qPrintable(folder.path + QLatin1String(": ") + subject));
            if (folder.kind == ItemKind::Task || folder.kind == ItemKind::Journal || folder.kind == ItemKind::Note)
                QCOMPARE(folder.subjects.size(), subjects.size());
        }
        // The loop accepts any subset of the listed folders, even none, so the main ones are asked
        // for by name.
        for (const char* shown : {"Inbox", "Contacts", "Calendar", "Journal", "Notes", "Tasks"})
            QVERIFY2(paths.contains(QString::fromUtf8(shown)), shown);
    }

    // Its contact, tasks, journal entry and note, field by field as the package's tests give them.
    void mtnmanItemsFieldByField()
    {
        const auto application = pst::OpenPstStores({test::PstTestFile("mtnman1965@outlook.com.ost")});
        const auto store = OnlyStore(*application);

        const auto contacts = FolderAt(*store, QStringLiteral("Contacts"));
        QVERIFY(contacts);
        QCOMPARE(contacts->DefaultItemType(), ItemKind::Contact);
        const auto ed = ItemWithSubject(*contacts, QStringLiteral("Ed Pfromer"));
        QVERIFY(ed);
        QCOMPARE(ed->ClassName(), QStringLiteral("ContactItem"));
        // An empty value is a check too: a contact field that was never filled in gives an empty
        // text and does not throw.
        const struct {
            Prop prop;
            const char* value;
        } fields[] = {
            {Prop::FirstName, "Ed"}, {Prop::LastName, "Pfromer"}, {Prop::MiddleName, ""}, {Prop::Initials, "E.P."},
            {Prop::FileAs, "Pfromer, Ed"}, {Prop::CompanyName, "Klonzo, LLC"}, {Prop::Department, ""},
            {Prop::BusinessTelephoneNumber, "(720) 666-9776"}, {Prop::HomeTelephoneNumber, ""},
            {Prop::MobileTelephoneNumber, ""}, {Prop::BusinessFaxNumber, ""}, {Prop::HomeFaxNumber, ""},
            {Prop::BusinessAddressStreet, "300 Edison Place"}, {Prop::BusinessAddressCity, "Superior"},
            {Prop::BusinessAddressState, "CO"}, {Prop::BusinessAddressPostalCode, "80027"},
            {Prop::BusinessAddressCountry, "United States of America"}, {Prop::BusinessAddressPostOfficeBox, ""},
            {Prop::HomeAddressStreet, ""}, {Prop::HomeAddressCity, ""}, {Prop::HomeAddressState, ""},
            {Prop::HomeAddressPostalCode, ""}, {Prop::HomeAddressCountry, ""}, {Prop::PersonalHomePage, ""},
            {Prop::BusinessHomePage, "www.tomoab.com"}, {Prop::Email1Address, "epfromer@gmail.com"},
            {Prop::Email2Address, ""}, {Prop::Categories, ""},
        };
        for (const auto& field : fields)
            QCOMPARE(ed->Text(field.prop), QString::fromUtf8(field.value));
        QVERIFY(ed->Text(Prop::Body).contains(QStringLiteral("Never gonna let you down")));
        // A date that is not set is NoDate(), as for the task's completion below.
        QCOMPARE(ed->Date(Prop::Birthday), outlook::NoDate());
        QCOMPARE(Utc(ed->Date(Prop::CreationTime)), QStringLiteral("2018-03-05 20:27"));

        const auto tasks = FolderAt(*store, QStringLiteral("Tasks"));
        QVERIFY(tasks);
        const auto loaded = ItemWithSubject(*tasks, QStringLiteral("fully loaded task"));
        QVERIFY(loaded);
        QCOMPARE(loaded->ClassName(), QStringLiteral("TaskItem"));
        QCOMPARE(loaded->Text(Prop::Categories), QStringLiteral("Blue category"));
        QCOMPARE(loaded->Number(Prop::Status), 1);  // started
        QCOMPARE(loaded->Number(Prop::PercentComplete), 75);
        QVERIFY(!loaded->Flag(Prop::Complete));
        QVERIFY(loaded->Text(Prop::Body).contains(QStringLiteral("Blue category, high priority, 75% complete")));
        const auto basic = ItemWithSubject(*tasks, QStringLiteral("basic task"));
        QVERIFY(basic);
        QCOMPARE(basic->Text(Prop::Categories), QString());
        QCOMPARE(basic->Number(Prop::Status), 0);  // not started
        QCOMPARE(basic->Number(Prop::PercentComplete), 0);
        QCOMPARE(basic->Number(Prop::TotalWork), 0);
        QVERIFY(!basic->Flag(Prop::Complete));
        QCOMPARE(basic->Date(Prop::DateCompleted), outlook::NoDate());
        QVERIFY(basic->Text(Prop::Body).contains(QStringLiteral("Vanilla task, not started")));

        const auto journal = FolderAt(*store, QStringLiteral("Journal"));
        QVERIFY(journal);
        const auto call = ItemWithSubject(*journal, QStringLiteral("called Ed"));
        QVERIFY(call);
        QCOMPARE(call->ClassName(), QStringLiteral("JournalItem"));
        // The log type itself; the package's "Phone call" is the type's description beside it.
        QCOMPARE(call->Text(Prop::Type), QStringLiteral("Phone Call"));
        QCOMPARE(Utc(call->Date(Prop::Start)), QStringLiteral("2018-03-06 21:09"));
        // Start and end are the same minute, which agrees with the duration of 0.
        QCOMPARE(Utc(call->Date(Prop::End)), QStringLiteral("2018-03-06 21:09"));
        QCOMPARE(call->Number(Prop::Duration), 0);
        QCOMPARE(call->Text(Prop::Companies), QString());
        QCOMPARE(call->Text(Prop::Categories), QString());
        QVERIFY(call->Text(Prop::Body).contains(QStringLiteral("But no one was home")));

        const auto notes = FolderAt(*store, QStringLiteral("Notes"));
        QVERIFY(notes);
        QCOMPARE(notes->DefaultItemType(), ItemKind::Note);
        const auto note = notes->GetItems()->Item(1);
        QCOMPARE(note->ClassName(), QStringLiteral("NoteItem"));
        QCOMPARE(note->Text(Prop::Subject), QStringLiteral("a pretty yellow sticky note"));
        // Subject and body are the same here, as the note consists of one line.
        QCOMPARE(note->Text(Prop::Body), QStringLiteral("a pretty yellow sticky note"));
    }

    // A cut copy whose folders are still there but the content of two attachments is not: those
    // fail, naming the file, rather than come out as empty files; the others are whole.
    void attachmentMissingFromACutCopyFails()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pstextractortest@outlook.com.ost"));
        // Keeps the first 3145728 bytes. CopyCut fails if the original is not at least that long,
        // so the test cannot run on a copy that was cut elsewhere.
        QVERIFY(CopyCut(test::PstTestFile("pstextractortest@outlook.com.ost"), path, 3 * 1024 * 1024));
        const auto application = pst::OpenPstStores({path});
        const auto store = OnlyStore(*application);
        int failed = 0;
        int whole = 0;
        for (const char* name : {"Inbox", "Sent Items"}) {
        const auto folder = FolderAt(*store, QString::fromUtf8(name));
        QVERIFY(folder);
        auto items = folder->GetItems();
        for (int32_t i = 1; i <= items->Count(); ++i) {
            auto attachments = items->Item(i)->GetAttachments();
            for (int32_t k = 1; k <= attachments->Count(); ++k) {
                auto attachment = attachments->Item(k);
                // A new buffer for each attachment, so that what one has written cannot count as
                // the content of the next.
                QBuffer saved;
                saved.open(QIODevice::WriteOnly);
                // Both the size and the saving may find the content missing, so one try covers
                // them and either way counts as one failure.
                try {
                    const std::optional<qint64> size = attachment->Size();
                    attachment->SaveAsFile(saved);
                    // Where a size is known it must be the number of bytes saved. Where none is
                    // given, the saved size is compared with itself and the line passes; the next
                    // one still rules out an empty file.
                    QCOMPARE(size.value_or(saved.size()), saved.size());
                    QVERIFY2(saved.size() > 0, qPrintable(attachment->FileName()));
                    ++whole;
                } catch (const outlook::Error& e) {
                    QVERIFY2(e.Description().startsWith(QStringLiteral("The Outlook data file %1 cannot be read").arg(path)),
                             qPrintable(e.Description()));
                    // Asking once more must fail again: the first error must not leave behind a
                    // size that looks valid.
                    QVERIFY_EXCEPTION_THROWN(attachment->Size(), outlook::Error);
                    ++failed;
                }
            }
        }
        }
        // The exact count holds for this file and this cut; with another length both have to be
        // worked out anew.
        QCOMPARE(failed, 2);
        QVERIFY(whole > 0);
    }

    // A file cut so short that no folder is left says it is damaged.
    void cutCopyWithoutFoldersSaysItIsDamaged()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cut.pst"));
        // Of the 13984768 bytes only the last 84768 are missing, yet that is enough to lose the
        // folders.
        QVERIFY(CopyCut(test::PstTestFile("enron.pst"), path, 13900000));
        try {
            // The error has to come from opening alone, as nothing is read afterwards. QFAIL
            // records the failure and returns, so it does not end up in the catch below.
            pst::OpenPstStores({path});
            QFAIL("no error");
        } catch (const outlook::Error& e) {
            // Compares the whole text, including the step in brackets at which reading stopped,
            // where the other tests on cut copies look only at its beginning.
            QCOMPARE(e.Description(), QStringLiteral("The Outlook data file %1 cannot be read (reading its folders): it is "
                                                     "damaged or not an Outlook data file.").arg(path));
        }
    }

    // The strings of a list property's raw value; a value whose count or offsets point outside
    // it is damaged.
    void multiValueStrings()
    {
        // Builds a raw value: each number as four bytes, lowest first, then the bytes of the
        // strings. 12 becomes 0C 00 00 00.
        const auto raw = [](std::initializer_list<uint32_t> numbers, const QByteArray& tail) {
            QByteArray data;
            for (uint32_t n : numbers)
                for (int i = 0; i < 4; ++i)
                    data += static_cast<char>((n >> (8 * i)) & 0xFF);
            return data + tail;
        };
        const QByteArray blue = QByteArray::fromHex("42006c0075006500");  // "Blue" in UTF-16LE
        // The count and two offsets take 3 * 4 = 12 bytes, so the first string starts at 12 and,
        // being 8 bytes long, ends where the second starts, at 20. The second runs to the end of
        // the value, and the zero character after its "R" is not part of the result.
        QCOMPARE(pst::MultiValueStrings(raw({2, 12, 20}, blue + QByteArray::fromHex("52000000")), nullptr),
                 std::optional<QStringList>(QStringList({QStringLiteral("Blue"), QStringLiteral("R")})));
        // With a codec the strings are read as 8-bit text, with nullptr as UTF-16LE.
        QTextCodec* latin = QTextCodec::codecForName("windows-1252");
        // One count and one offset take 8 bytes, so the string starts at 8 and runs to the end. FC
        // is the letter "ü" in windows-1252.
        QCOMPARE(pst::MultiValueStrings(raw({1, 8}, QByteArray("Gr\xfcn")), latin),
                 std::optional<QStringList>(QStringList({QStringLiteral("Gr\u00fcn")})));
        // No bytes at all is an empty list, not damage. The two bytes in the last line of this
        // test are damage, since they are too few for a count.
        QCOMPARE(pst::MultiValueStrings(QByteArray(), nullptr), std::optional<QStringList>(QStringList()));
        QCOMPARE(pst::MultiValueStrings(raw({0}, {}), nullptr), std::optional<QStringList>(QStringList()));
        // A count of 3 needs 4 + 3 * 4 = 16 bytes, just the length of the value, so the second and
        // third offsets are read from the letters of "Blue": 0x006C0042 and 0x00650075, far beyond
        // 16.
        QCOMPARE(pst::MultiValueStrings(raw({3, 16}, blue), nullptr), std::nullopt);           // count past the end
        // With one string the offsets end at 8, so a string cannot start at 4.
        QCOMPARE(pst::MultiValueStrings(raw({1, 4}, blue), nullptr), std::nullopt);            // inside the offsets
        QCOMPARE(pst::MultiValueStrings(raw({1, 400}, blue), nullptr), std::nullopt);          // past the end
        // In 32 bits 4 + 4 * 0xFFFFFFFF wraps round to 0 and would seem to fit, so the count has
        // to be checked without such an overflow.
        QCOMPARE(pst::MultiValueStrings(raw({0xFFFFFFFF}, blue), nullptr), std::nullopt);
        QCOMPARE(pst::MultiValueStrings(QByteArray("ab"), nullptr), std::nullopt);
    }

    // Named properties mean other things in each file: files open at once, and files opened one
    // after another, each read their own.
    void filesOpenTogetherReadWhatEachReadsAlone()
    {
        // enron.pst first: its map gives other meanings to the identifiers the caches use.
        const QStringList files{test::PstTestFile("enron.pst"), test::PstTestFile("pstextractortest@outlook.com.ost"),
                                test::PstTestFile("mtnman1965@outlook.com.ost"),
                                test::PstTestFile("pstextractortestpdf@outlook.com.ost")};
        QStringList alone;
        // The application is a temporary that lives until the end of the statement, so each file
        // is let go before the next one is opened.
        for (const QString& file : files)
            alone << EveryAnswer(*pst::OpenPstStores({file}));
        // All four are now open at once. Their stores are expected in the order of `files`, the
        // order in which the lines were gathered above.
        const QStringList together = EveryAnswer(*pst::OpenPstStores(files));
        // Comparing the sizes first keeps at(i) within range, and comparing line by line shows the
        // first answer that differs.
        QCOMPARE(together.size(), alone.size());
        for (int i = 0; i < alone.size(); ++i)
            QCOMPARE(together.at(i), alone.at(i));
        // The walk read named properties: a contact's mail address is one.
        QVERIFY(std::any_of(together.begin(), together.end(), [](const QString& line) {
            return line.endsWith(QLatin1String("Contacts #1: value: epfromer@gmail.com"));
        }));
    }

    // A file cut short fails with a description that names it, and never crashes or hangs.
    void cutCopyFailsNamingTheFile_data()
    {
        // The number of bytes kept from the start of enron.pst, which has 13984768. QtTest runs
        // the test of the same name once for each row.
        QTest::addColumn<qint64>("size");
        QTest::newRow("empty") << qint64(0);
        QTest::newRow("inside the header") << qint64(100);
        QTest::newRow("after the header") << qint64(4096);
        QTest::newRow("a tenth") << qint64(1398476);
        QTest::newRow("half") << qint64(6992384);
        QTest::newRow("without its last blocks") << qint64(13984768 - 65536);
    }
    void cutCopyFailsNamingTheFile()
    {
        QFETCH(qint64, size);
        QFile whole(test::PstTestFile("enron.pst"));
        QVERIFY(whole.open(QIODevice::ReadOnly));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cut.pst"));
        QFile cut(path);
        QVERIFY(cut.open(QIODevice::WriteOnly));
        cut.write(whole.read(size));
        // The file object lives on to the end of the test, so it is closed here by hand: only then
        // are all bytes on disk for the reader.
        cut.close();
        try {
            const auto application = pst::OpenPstStores({path});
            // A cut may show only when an item or attachment is read, so opening is not enough.
            // The error may come from either call, and the test accepts both.
            test::ReadWholeApplication(*application);
            QFAIL("the cut file was read to its end");
        } catch (const outlook::Error& e) {
            // Only the beginning is compared, because the step at which reading stops depends on
            // where the file was cut.
            QVERIFY2(e.Description().startsWith(QStringLiteral("The Outlook data file %1 cannot be read").arg(path)),
                     qPrintable(e.Description()));
        }
    }

    // Here only the path is asked for, not the wording of the message.
    void missingFileFailsNamingIt()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("nowhere.pst"));
        try {
            pst::OpenPstStores({path});
            QFAIL("no error");
        } catch (const outlook::Error& e) {
            QVERIFY2(e.Description().contains(path), qPrintable(e.Description()));
        }
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The moc output is included below
// because a class with Q_OBJECT that is defined in a .cpp file needs its generated code in the
// same file.
QTEST_GUILESS_MAIN(TestPstFiles)
#include "tst_pst_files.moc"
