// Stores, folders, kinds and item lists: how directories become the tree the program walks.

#include "StoreFixture.h"
#include "sources/formats/FileItem.h"
#include "sources/pimdir/FolderLayout.h"
#include "sources/pimdir/ItemFiles.h"

#include <random>

#include <QtTest>

using namespace tw;
using namespace tw::pimdir::test;

namespace {

QStringList Tree(const QStringList& dirs)
{
    // Gives one line per folder, a parent before its children, as "\Store\Folder kind=N items=N".
    // In the expected trees the kinds are 0 for mail, 1 appointments, 2 contacts, 3 tasks, 4
    // journal and 5 notes.
    QStringList out;
    DescribeFolders(*pimdir::OpenPimDirStores(dirs)->SessionFolders(), QString(), out);
    return out;
}

QStringList Names(const char* list)
{
    // An empty text would give one empty name, not none, so an empty list has to be written as
    // QStringList().
    return QString::fromUtf8(list).split(QLatin1Char(','));
}

const QByteArray kMail = "From: a@example.com\nSubject: s\n\nbody\n";
// Tests give an event another UID by replacing the text "UID:e", and Component cuts by the BEGIN
// and END lines. Both need these texts as they stand, with one component to a calendar.
const QByteArray kEvent = "BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VEVENT\nUID:e\nDTSTART:20260101T100000Z\nEND:VEVENT\nEND:VCALENDAR\n";
const QByteArray kTodo = "BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VTODO\nUID:t\nSUMMARY:t\nEND:VTODO\nEND:VCALENDAR\n";
const QByteArray kJournal = "BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VJOURNAL\nUID:j\nSUMMARY:j\nEND:VJOURNAL\nEND:VCALENDAR\n";
// The component of a calendar of one, without the calendar around it.
QByteArray Component(const QByteArray& calendar)
{
    // Searching from 1 passes over the calendar's own BEGIN at 0. The cut runs up to the outer
    // END, so the component keeps its closing line with the line end, and several can be put one
    // after another.
    const qsizetype begin = calendar.indexOf("BEGIN:V", 1);
    return calendar.mid(begin, calendar.lastIndexOf("END:VCALENDAR") - begin);
}

const QByteArray kCard = "BEGIN:VCARD\nVERSION:3.0\nFN:A\nN:A;;;;\nEND:VCARD\n";

}  // namespace

class TestPimDirLayout : public QObject {
    Q_OBJECT

private slots:
    void sampleStoreWalksIntoTheExpectedTree()
    {
        // A folder counts its own items alone: the store shows 0 although the folders below it
        // hold many. Folders of one level come in name order, each followed by its subfolders.
        const QStringList expected = {
            QStringLiteral("\\Personal Folders kind=0 items=0"),
            QStringLiteral("\\Personal Folders\\Calendar kind=1 items=7"),
            QStringLiteral("\\Personal Folders\\Contacts kind=2 items=4"),
            QStringLiteral("\\Personal Folders\\Deleted Items kind=0 items=1"),
            QStringLiteral("\\Personal Folders\\Deleted Items\\Old Newsletters kind=0 items=1"),
            QStringLiteral("\\Personal Folders\\Harbour List kind=0 items=3"),
            QStringLiteral("\\Personal Folders\\Inbox kind=0 items=5"),
            QStringLiteral("\\Personal Folders\\Journal kind=4 items=2"),
            QStringLiteral("\\Personal Folders\\Notes kind=5 items=2"),
            QStringLiteral("\\Personal Folders\\Sent Items kind=0 items=2"),
            QStringLiteral("\\Personal Folders\\Tasks kind=3 items=3"),
        };
        QCOMPARE(Tree({QStringLiteral(TIDEWELL_SAMPLE_STORE)}), expected);
    }

    void sampleStoreItemsHaveTheirClasses()
    {
        auto stores = pimdir::OpenPimDirStores({QStringLiteral(TIDEWELL_SAMPLE_STORE)})->SessionFolders();
        auto store = stores->Item(1);
        QStringList classes;
        for (const QString& name : Names("Inbox,Contacts,Calendar,Tasks,Journal,Notes,Harbour List")) {
            auto items = store->GetFolders()->Item(name)->GetItems();
            for (int32_t i = 1; i <= items->Count(); ++i)
                classes << items->Item(i)->ClassName();
        }
        // A folder's kind does not fix the class of each item: the fourth in the Inbox is a
        // MeetingItem and the second in Contacts a DistListItem. The 26 classes follow the order
        // of the folder names in the loop, not that of the tree.
        QCOMPARE(classes.join(QLatin1Char(',')),
                 QStringLiteral("MailItem,MailItem,MailItem,MeetingItem,MailItem,"
                                "ContactItem,DistListItem,ContactItem,ContactItem,"
                                "AppointmentItem,AppointmentItem,AppointmentItem,AppointmentItem,AppointmentItem,AppointmentItem,AppointmentItem,"
                                "TaskItem,TaskItem,TaskItem,JournalItem,JournalItem,NoteItem,NoteItem,MailItem,MailItem,MailItem"));
    }

    void storeIsNamedByItsDisplaynameElseItsDirectory()
    {
        StoreFixture named;
        // Only the first line counts, and the blanks around it are dropped, which leaves "Work
        // Mail".
        named.Write(QStringLiteral("displayname"), "  Work Mail  \nsecond line\n");
        StoreFixture plain;
        // Stores are numbered in the order their directories are given, so the named one is 1.
        auto stores = pimdir::OpenPimDirStores({named.Root(), plain.Root()})->SessionFolders();
        QCOMPARE(stores->Count(), 2);
        QCOMPARE(stores->Item(1)->Name(), QStringLiteral("Work Mail"));
        QCOMPARE(stores->Item(2)->Name(), QFileInfo(plain.Root()).fileName());
        // A lookup by name ignores letter case, and an unknown name gives null instead of an
        // Error.
        QVERIFY(stores->Item(QStringLiteral("work mail")));
        QVERIFY(!stores->Item(QStringLiteral("Nothing")));
    }

    void missingStoreDirectoryIsAnErrorNamingIt()
    {
        const QString missing = QDir::tempPath() + QStringLiteral("/no-such-tidewell-store");
        try {
            // The error has to come from opening the stores. Nothing is asked of the result, so a
            // check put off until the first folder is read would fail here.
            pimdir::OpenPimDirStores({missing});
            QFAIL("no error");
        } catch (const outlook::Error& e) {
            QVERIFY2(e.Description().contains(missing), qPrintable(e.Description()));
        }
    }

    void foldersAreSortedWithHiddenOnesSkippedAndMaildirPlusNested()
    {
        StoreFixture store;
        store.Write(QStringLiteral("notes/b.txt"), "b");
        store.Write(QStringLiteral("Archive/2025/x.eml"), kMail);
        store.Write(QStringLiteral(".git/config.txt"), "hidden");
        store.Write(QStringLiteral("Archive/.cache/y.eml"), kMail);
        store.MakeMaildir(QStringLiteral("Mail"));
        // Both cur and new hold items of the one folder, and a file name starting with a dot is
        // skipped, so Mail counts two of these three files.
        store.Write(QStringLiteral("Mail/cur/1.a:2,S"), kMail);
        store.Write(QStringLiteral("Mail/new/2.b"), kMail);
        store.Write(QStringLiteral("Mail/new/.hidden"), kMail);
        store.MakeMaildir(QStringLiteral("Mail/.Sent"));
        store.Write(QStringLiteral("Mail/.Sent/cur/3.c:2,S"), kMail);
        // Maildir++ keeps the subfolders of all levels side by side in the top Maildir, with dots
        // between the levels. On disk .Sent.2025 lies beside .Sent, but it is shown below it.
        store.MakeMaildir(QStringLiteral("Mail/.Sent.2025"));
        store.MakeMaildir(QStringLiteral("Mail/.Projects.Harbour.Cranes"));  // levels without own Maildir
        // Such folder names are written in modified UTF-7, where &APw- is the letter ü.
        store.MakeMaildir(QStringLiteral("Mail/.Entw&APw-rfe"));
        QDir().mkpath(store.PathOf(QStringLiteral("Mail/.notmuch/xapian")));  // hidden, not a Maildir
        // Without a displayname the store goes by its directory's name, which is temporary, so the
        // expected paths are built from it.
        const QString root = QLatin1Char('\\') + QFileInfo(store.Root()).fileName();
        const QStringList expected = {
            root + QStringLiteral(" kind=0 items=0"),
            root + QStringLiteral("\\Archive kind=0 items=0"),
            root + QStringLiteral("\\Archive\\2025 kind=0 items=1"),
            root + QStringLiteral("\\Mail kind=0 items=2"),
            root + QStringLiteral("\\Mail\\Entwürfe kind=0 items=0"),
            root + QStringLiteral("\\Mail\\Projects kind=0 items=0"),
            root + QStringLiteral("\\Mail\\Projects\\Harbour kind=0 items=0"),
            root + QStringLiteral("\\Mail\\Projects\\Harbour\\Cranes kind=0 items=0"),
            root + QStringLiteral("\\Mail\\Sent kind=0 items=1"),
            root + QStringLiteral("\\Mail\\Sent\\2025 kind=0 items=0"),
            root + QStringLiteral("\\notes kind=5 items=1"),
        };
        QCOMPARE(Tree({store.Root()}), expected);
    }

    void folderKindComesFromItsFiles_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("items");
        QTest::newRow("eml") << Names("a.eml,b.EML") << int(ItemKind::Mail) << 2;
        // A file with an unknown extension neither counts as an item nor affects the kind.
        QTest::newRow("vcf") << Names("a.vcf,readme") << int(ItemKind::Contact) << 1;
        QTest::newRow("events") << Names("a.event.ics,b.event.ics") << int(ItemKind::Appointment) << 2;
        // The event is the item of the folder's Calendar folder.
        QTest::newRow("todos") << Names("a.todo.ics,b.todo.ics,c.event.ics") << int(ItemKind::Task) << 2;
        QTest::newRow("journal") << Names("a.journal.ics") << int(ItemKind::Journal) << 1;
        // Both .txt and .md are notes, and two notes outweigh one card. The card is then not an
        // item of the folder.
        QTest::newRow("notes") << Names("a.txt,b.md,c.vcf") << int(ItemKind::Note) << 2;
        QTest::newRow("nothing known") << Names("README,color") << int(ItemKind::Mail) << 0;
        QTest::newRow("empty") << QStringList() << int(ItemKind::Mail) << 0;
    }
    void folderKindComesFromItsFiles()
    {
        QFETCH(QStringList, files);
        QFETCH(int, kind);
        QFETCH(int, items);
        StoreFixture store;
        QDir().mkpath(store.PathOf(QStringLiteral("F")));
        for (const QString& name : files) {
            QByteArray data = "x";
            if (name.endsWith(QLatin1String(".event.ics")))
                data = kEvent;
            else if (name.endsWith(QLatin1String(".todo.ics")))
                data = kTodo;
            else if (name.endsWith(QLatin1String(".journal.ics")))
                data = kJournal;
            else if (name.endsWith(QLatin1String(".vcf")))
                data = kCard;
            else if (name.endsWith(QLatin1String(".eml"), Qt::CaseInsensitive))
                data = kMail;
            store.Write(QStringLiteral("F/") + name, data);
        }
        auto folder = store.Folder(QStringLiteral("F"));
        QCOMPARE(folder->DefaultItemType(), static_cast<ItemKind>(kind));
        QCOMPARE(folder->GetItems()->Count(), items);
    }

    // A calendar program's one file (or a folder of files) of events, tasks and journal entries:
    // the folder keeps the kind of most of them, and each other kind is a folder of its own
    // below it, over the same files, that has no subfolders of its own.
    void calendarOfSeveralKindsShowsEachKindAsAFolder()
    {
        StoreFixture store;
        // QByteArray::replace changes the object it is called on, so a copy of the constant is
        // altered. The new UIDs keep the three events of this folder distinct.
        const QByteArray event2 = QByteArray(kEvent).replace("UID:e", "UID:e2");
        // This file holds one task, two events and one journal entry. With the event in more.ics
        // that makes three events, so Personal is a calendar and the other two kinds become
        // folders.
        store.Write(QStringLiteral("Personal/std.ics"),
                    "BEGIN:VCALENDAR\nVERSION:2.0\n" + Component(kTodo) + Component(kEvent) + Component(kJournal) + Component(event2)
                        + "END:VCALENDAR\n");
        store.Write(QStringLiteral("Personal/more.ics"), QByteArray(kEvent).replace("UID:e", "UID:e3"));
        store.Write(QStringLiteral("Personal/Birthdays/b.ics"), kEvent);
        // Birthdays is a real directory and holds events only, so it is not split. It is listed in
        // name order together with the two folders made for the other kinds.
        const QStringList expected = {QStringLiteral("\\Personal kind=1 items=3"), QStringLiteral("\\Personal\\Birthdays kind=1 items=1"),
                                      QStringLiteral("\\Personal\\Journal kind=4 items=1"), QStringLiteral("\\Personal\\Tasks kind=3 items=1")};
        QStringList tree;
        auto stores = store.Open()->SessionFolders();
        // Starts below the store, which keeps the temporary directory's name out of the paths.
        DescribeFolders(*stores->Item(1)->GetFolders(), QString(), tree);
        QCOMPARE(tree, expected);
        // Each folder's items are of its own kind alone, as many as it counts.
        const std::pair<const char*, const char*> folders[] = {{"Personal", "AppointmentItem"}, {"Personal\\Tasks", "TaskItem"}, {"Personal\\Journal", "JournalItem"}};
        QSet<QString> ids;
        for (const auto& [path, className] : folders) {
            auto items = store.Folder(QLatin1String(path))->GetItems();
            for (int32_t i = 1; i <= items->Count(); ++i) {
                auto item = items->Item(i);
                QCOMPARE(item->ClassName(), QLatin1String(className));
                ids << item->Text(outlook::Prop::EntryID);
            }
        }
        // Three events, one task and one journal entry have five different ids although four of
        // them share std.ics, so an id has to tell apart the entries within a file.
        QCOMPARE(ids.size(), 5);
        // Birthdays belongs to Personal and is not repeated below Tasks.
        QCOMPARE(store.Folder(QStringLiteral("Personal\\Tasks"))->GetFolders()->Count(), 0);
    }

    // A folder of one entry per file holding tasks beside events (a CalDAV collection synced
    // to a directory) splits the same way; a store that is such a folder too.
    void folderOfEntryFilesSplitsByKind()
    {
        StoreFixture store;
        store.Write(QStringLiteral("1.ics"), kTodo);
        store.Write(QStringLiteral("2.ics"), kEvent);
        store.Write(QStringLiteral("3.ics"), kTodo);
        auto root = store.Open()->SessionFolders()->Item(1);
        // Two tasks outweigh one event, so the store itself is a task folder. The event is not
        // counted in it but is found in the Calendar folder below.
        QCOMPARE(root->DefaultItemType(), ItemKind::Task);
        QCOMPARE(root->GetItems()->Count(), 2);
        auto shares = root->GetFolders();
        QCOMPARE(shares->Names(), QStringList{QStringLiteral("Calendar")});
        auto calendar = shares->Item(QStringLiteral("Calendar"));
        QCOMPARE(calendar->DefaultItemType(), ItemKind::Appointment);
        QCOMPARE(calendar->GetItems()->Count(), 1);
        QCOMPARE(calendar->GetItems()->Item(1)->ClassName(), QStringLiteral("AppointmentItem"));
    }

    void entryIdIsStableAndIgnoresMaildirFlags()
    {
        StoreFixture store;
        store.MakeMaildir(QStringLiteral("Inbox"));
        store.Write(QStringLiteral("Inbox/new/1767607380.M1P1.host"), kMail);
        const QString first = store.ItemAt(QStringLiteral("Inbox"))->Text(outlook::Prop::EntryID);
        // This is what a mail program does once a message has been seen: the file moves from new
        // to cur and gets flags after ":2,". The part before them stays, and the id has to stay
        // with it.
        QVERIFY(QDir().rename(store.PathOf(QStringLiteral("Inbox/new/1767607380.M1P1.host")),
                              store.PathOf(QStringLiteral("Inbox/cur/1767607380.M1P1.host:2,RS"))));
        QCOMPARE(store.ItemAt(QStringLiteral("Inbox"))->Text(outlook::Prop::EntryID), first);
        QCOMPARE(first.size(), 40);
        QCOMPARE(first, first.toUpper());
        const QString store_path = QLatin1Char('\\') + QFileInfo(store.Root()).fileName() + QStringLiteral("\\Inbox");
        // The id comes from the folder's shown path and the file name without flags. The same name
        // in another folder gives another id, as the next line checks, so renaming a folder
        // changes the ids in it.
        QCOMPARE(first, pimdir::EntryId(store_path, QStringLiteral("1767607380.M1P1.host")));
        QVERIFY(first != pimdir::EntryId(store_path + QStringLiteral("2"), QStringLiteral("1767607380.M1P1.host")));
    }

    void itemsAreListedInNameOrderAndFetchedAfresh()
    {
        StoreFixture store;
        store.Write(QStringLiteral("F/b.eml"), "Subject: b\n\n");
        // Written after b.eml yet expected first, so the order cannot come from the time of
        // writing.
        store.Write(QStringLiteral("F/a.eml"), "Subject: a\n\n");
        auto items = store.Folder(QStringLiteral("F"))->GetItems();
        QCOMPARE(items->Item(1)->Text(outlook::Prop::Subject), QStringLiteral("a"));
        // The list holds names, not contents. The same items object gives the new subject at the
        // same position, where a kept item would still say "a".
        store.Write(QStringLiteral("F/a.eml"), "Subject: changed\n\n");
        QCOMPARE(items->Item(1)->Text(outlook::Prop::Subject), QStringLiteral("changed"));
        QCOMPARE(items->Item(2)->Text(outlook::Prop::Subject), QStringLiteral("b"));
    }

    // Names beyond ASCII keep the order their text has (UTF-16 code units), not their bytes'.
    void itemsKeepTheirNameOrder_data()
    {
        QTest::addColumn<bool>("maildir");
        QTest::addColumn<QString>("ordered");
        // Names are compared in lower case first: '_' comes before 'a' there, though it follows
        // 'A' in ASCII. The exact letters decide only a tie, A.eml before a.eml. Digits are plain
        // characters, so 10 comes before 9.
        QTest::newRow("letter case ignored first") << false << QStringLiteral("10.eml 9.eml _x.eml A.eml a.eml B.eml b.eml Z.eml");
        // U+1D49C begins with the code unit D835 in UTF-16 and so comes before Ａ (U+FF21). By
        // UTF-8 bytes, F0 against EF, it would come after it.
        QTest::newRow("beyond ASCII") << false << QStringLiteral("e.eml f.eml É.eml é.eml éa.eml Éb.eml \U0001D49C.eml Ａ.eml");
        // "Mailbox-" fills the first eight bytes, so a comparison that looks at those alone finds
        // these names equal and has to go on to the rest.
        QTest::newRow("long names, letter case past the eighth byte")
            << false << QStringLiteral("Mailbox-2024-a.eml mailbox-2024-B.eml Mailbox-2024-c.eml mailbox-2024-c.eml mailbox-2025.eml");
        // Flags take no part in comparing unique names: with them, "h2:2,S" would come before
        // "h:2,S", since '2' is below ':'. The numbers are compared as text, so 16000000000
        // precedes 1600000001. Of two equal unique names the one in cur comes first.
        QTest::newRow("maildir, long unique names")
            << true
            << QStringLiteral("cur/1600000000.M1P1.h:2,S new/1600000000.M1P1.h cur/1600000000.M1P1.h2:2,S "
                              "new/1600000000.M2P1.h cur/16000000000.M1P1.h:2,S cur/1600000001.M1P1.h:2,");
        // Unlike in other folders, letter case counts here: B.c comes before a.d. Where the unique
        // names are equal and both files are in cur, the flags decide, RS before S.
        QTest::newRow("maildir by unique name")
            << true
            << QStringLiteral("cur/1.y:2,S new/1.y cur/10.a:2, cur/3.z:2,RS cur/3.z:2,S new/3.z.more new/B.c new/a.d "
                              "cur/b.q:2,S new/ä.q cur/\U0001D49C.r:2,S new/Ａ.r");
    }
    void itemsKeepTheirNameOrder()
    {
        QFETCH(bool, maildir);
        QFETCH(QString, ordered);
        const QStringList names = ordered.split(QLatin1Char(' '));
        StoreFixture store;
        if (maildir)
            store.MakeMaildir(QStringLiteral("F"));
        // Files are written last name first, and each subject is the name's place in the expected
        // order, so the subjects must read 0, 1, 2 and so on. Names such as A.eml and a.eml need a
        // file system that tells letter case apart.
        for (int i = names.size() - 1; i >= 0; --i)
            store.Write(QStringLiteral("F/") + names.at(i), QStringLiteral("Subject: %1\n\n").arg(i).toUtf8());
        auto items = store.Folder(QStringLiteral("F"))->GetItems();
        QStringList subjects;
        for (int32_t i = 1; i <= items->Count(); ++i)
            subjects << items->Item(i)->Text(outlook::Prop::Subject);
        QStringList expected;
        for (int i = 0; i < names.size(); ++i)
            expected << QString::number(i);
        QCOMPARE(subjects, expected);
    }

    // A list too large for memory is sorted in runs in a scratch file and merged: the order must
    // be the one memory gives, and any file must be found again, in turn or out of turn.
    void listKeptInAScratchFileKeepsTheOrder_data()
    {
        QTest::addColumn<bool>("maildir");
        QTest::addColumn<size_t>("memoryBytes");
        // At 40 bytes a run holds a few names. At 1 byte, in the next row, each name is a run of
        // its own, which gives the merge as many runs as there are names.
        QTest::newRow("names, runs of a few") << false << size_t{40};
        QTest::newRow("names, a name a run") << false << size_t{1};
        QTest::newRow("maildir, runs of a few") << true << size_t{40};
        QTest::newRow("maildir, runs of many") << true << size_t{4096};
    }
    void listKeptInAScratchFileKeepsTheOrder()
    {
        QFETCH(bool, maildir);
        QFETCH(size_t, memoryBytes);
        // Names that differ in case, beyond ASCII, across cur/ and new/, and in their flags.
        std::mt19937 random(7);
        const QStringList stems = {QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("é"), QStringLiteral("É"),
                                   QStringLiteral("\U0001D49C"), QStringLiteral("Ａ"), QStringLiteral("_"), QStringLiteral("9")};
        std::vector<std::pair<QByteArray, bool>> files;
        for (int i = 0; i < 3000; ++i) {
            QString name = stems.at(static_cast<int>(random() % stems.size())) + QString::number(random() % 1000);
            // About a third of a Maildir's files go to new, without flags. The others get one
            // flag, S or R, so the same unique name can occur up to three times.
            const bool inNew = maildir && random() % 3 == 0;
            name += maildir ? (inNew ? QStringLiteral(".x") : QStringLiteral(".x:2,") + QLatin1Char("SR"[random() % 2])) : QStringLiteral(".eml");
            files.emplace_back(name.toUtf8(), inNew);
        }
        // Random draws repeat, but a folder cannot hold one name twice. std::unique removes only
        // equal neighbours and therefore needs the sort. The shuffle afterwards keeps the names
        // from being added in an order that is already right.
        std::sort(files.begin(), files.end());
        files.erase(std::unique(files.begin(), files.end()), files.end());
        std::shuffle(files.begin(), files.end(), random);

        pimdir::ItemFiles inMemory(maildir);
        pimdir::ItemFiles spilled(maildir, memoryBytes);
        spilled.Reserve({files.size(), 8 * files.size()});
        for (const auto& [name, inNew] : files) {
            inMemory.Add(name.toStdString(), inNew);
            spilled.Add(name.toStdString(), inNew);
        }
        inMemory.Sort();
        spilled.Sort();
        QCOMPARE(spilled.Size(), files.size());
        // An entry has to agree in its path, in being in new or not, and in its raw name. The list
        // held in memory is the measure for the other one.
        const auto same = [&](size_t i) {
            return spilled.At(i).relativePath == inMemory.At(i).relativePath && spilled.InNew(i) == inMemory.InNew(i)
                && QByteArray(spilled.RawName(i)) == QByteArray(inMemory.RawName(i));
        };
        for (size_t i = 0; i < files.size(); ++i)
            QVERIFY2(same(i), qPrintable(QString::number(i)));
        // The index is unsigned, so it is tested before it is lowered: the body sees size - 1 down
        // to 0, and an empty list is passed over.
        for (size_t i = files.size(); i-- > 0;)
            QVERIFY(same(i));
        for (int k = 0; k < 200; ++k)
            QVERIFY(same(random() % files.size()));
        // One past the end throws std::out_of_range, not the outlook::Error that an item list
        // throws for a bad index.
        QVERIFY_EXCEPTION_THROWN(spilled.At(files.size()), std::out_of_range);
        // A list shared for another thread reads the same names through blocks of its own.
        const pimdir::ItemFiles shared = spilled.Share();
        QCOMPARE(shared.Size(), files.size());
        // The shared list is read from its end while the spilled one is read from its start, in
        // turn. If the two used one block between them, each read would upset the other.
        for (size_t i = 0; i < files.size(); ++i) {
            const size_t j = files.size() - 1 - i;
            QCOMPARE(shared.At(j).relativePath, inMemory.At(j).relativePath);
            QVERIFY(same(i));
        }
    }

    // Where no scratch file can be written (the temporary folder is missing or full), a large
    // folder is listed in memory all the same, in the same order.
    void listStaysInMemoryWhereNoScratchFileCanBeWritten()
    {
        StoreFixture store;
        QStringList names;
        for (int n = 0; n < 50; ++n) {
            names << QStringLiteral("%1.eml").arg(n);
            store.Write(QStringLiteral("F/%1.eml").arg(n), kMail);
        }
        // Sorted as the list has to be: 1.eml, then 10.eml, then 2.eml, since '.' is below '0'.
        std::sort(names.begin(), names.end(), pimdir::FileNameLess);
        pimdir::FolderPlace place;
        place.dir = store.PathOf(QStringLiteral("F"));
        const QByteArray tmpdir = qgetenv("TMPDIR");
        // Points at a folder that is not created. The fixture has its own directory by now, and
        // the old value is put back before the lists are compared.
        qputenv("TMPDIR", QFile::encodeName(store.PathOf(QStringLiteral("missing"))));
        pimdir::ItemFiles spilling(false, 16);
        // Shows first that a list limited to 16 bytes does fail here when names are added. Without
        // that, the listing below could pass by writing a scratch file after all.
        QVERIFY_EXCEPTION_THROWN(
            for (const QString& name : names) spilling.Add(name.toStdString(), false), outlook::Error);
        // The same limit of 16 bytes applies, but the failure must not reach the caller, and the
        // names added before it must be neither lost nor doubled.
        const pimdir::ItemFiles files = pimdir::ListItemFiles(place, pimdir::Format::Eml, {}, 16);
        // A null value means the variable was not set, so it is removed again instead of being
        // left empty.
        if (tmpdir.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", tmpdir);
        QStringList listed;
        for (size_t i = 0; i < files.Size(); ++i)
            listed << files.At(i).relativePath;
        QCOMPARE(listed, names);
    }

    void onlyFilesAndLinksToFilesAreItems()
    {
        StoreFixture store;
        store.Write(QStringLiteral("F/a.eml"), kMail);
        QDir().mkpath(store.PathOf(QStringLiteral("F/d.eml")));
        // QFile::link takes the target first and the link's name second. The three links lead to a
        // file, to nothing and to a directory.
        QVERIFY(QFile::link(store.PathOf(QStringLiteral("F/a.eml")), store.PathOf(QStringLiteral("F/b.eml"))));
        QVERIFY(QFile::link(store.PathOf(QStringLiteral("F/gone")), store.PathOf(QStringLiteral("F/c.eml"))));
        QVERIFY(QFile::link(store.PathOf(QStringLiteral("F/d.eml")), store.PathOf(QStringLiteral("F/e.eml"))));
        // Only a.eml and the link b.eml count. A name ending in .eml is not enough: the directory,
        // the link to it and the dangling link are left out.
        QCOMPARE(store.Folder(QStringLiteral("F"))->GetItems()->Count(), 2);
    }

    void badIndexAndVanishedFileAreErrors()
    {
        StoreFixture store;
        store.Write(QStringLiteral("F/a.eml"), kMail);
        auto items = store.Folder(QStringLiteral("F"))->GetItems();
        // Items are numbered from 1, so with one file both 0 and 2 are out of range.
        QVERIFY_EXCEPTION_THROWN(items->Item(0), outlook::Error);
        QVERIFY_EXCEPTION_THROWN(items->Item(2), outlook::Error);
        // The list was already asked for items above, so it still has the name, and the failure
        // comes from reading the file.
        QVERIFY(QFile::remove(store.PathOf(QStringLiteral("F/a.eml"))));
        try {
            items->Item(1);
            QFAIL("no error");
        } catch (const outlook::Error& e) {
            QVERIFY2(e.Description().contains(store.PathOf(QStringLiteral("F/a.eml"))), qPrintable(e.Description()));
        }
    }

    void directoryLinkBackToAnAncestorIsNotFollowed()
    {
        StoreFixture store;
        store.Write(QStringLiteral("A/x.txt"), "x");
        QVERIFY(QFile::link(store.Root(), store.PathOf(QStringLiteral("A/loop"))));
        // The two lines are the store and A. Following the link would add the store again below A,
        // and then A below that, without end.
        QCOMPARE(Tree({store.Root()}).size(), 2);
    }
};

// The class is declared in a .cpp file, so the code moc generates for Q_OBJECT is included after
// it.
QTEST_MAIN(TestPimDirLayout)
#include "tst_pimdir_layout.moc"
