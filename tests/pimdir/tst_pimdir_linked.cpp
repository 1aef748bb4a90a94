// What the source keeps while it is linked (folder listings, kinds, item counts) follows the
// files: a change on disk shows at the next look, a folder gone is not found and a new one is.
// Files of many entries are located in pieces, and dates are turned into local time by a table.

#include "StoreFixture.h"
#include "sources/formats/FileItem.h"

#include <QtTest>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

using namespace tw;
using namespace tw::pimdir::test;
using outlook::Prop;

namespace {

// Every file and directory of the store dated an hour back, so that the source may keep what it
// saw of them (it keeps nothing of what changed in the last seconds).
void AgeAll(const QString& root)
{
    const struct timespec past[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QStringList paths{root};
    while (it.hasNext())
        paths << it.next();
    for (const QString& path : paths)
        QCOMPARE(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), past, 0), 0);
}

void Append(const QString& path, const QByteArray& data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    QCOMPARE(file.write(data), data.size());
}

QByteArray Card(int i, const QByteArray& extra = {})
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:c" + QByteArray::number(i) + "\r\nFN:Person " + QByteArray::number(i)
        + "\r\nN:Person " + QByteArray::number(i) + ";;;;\r\n" + extra + "END:VCARD\r\n";
}

QByteArray Event(int i)
{
    return "BEGIN:VEVENT\r\nUID:e" + QByteArray::number(i) + "\r\nDTSTAMP:20260101T080000Z\r\nDTSTART:20260105T"
        + QByteArray::number(100000 + i % 100).right(6) + "Z\r\nSUMMARY:Event " + QByteArray::number(i) + "\r\nEND:VEVENT\r\n";
}

QByteArray Calendar(const QByteArray& events)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + events + "END:VCALENDAR\r\n";
}

QByteArray MboxMail(int i, int bodyLines = 3)
{
    QByteArray mail = "From bench@example.com Mon Jan  5 10:03:00 2026\nFrom: a@example.com\nSubject: mail "
        + QByteArray::number(i) + "\nMessage-ID: <m" + QByteArray::number(i) + "@example.com>\n\n";
    for (int line = 0; line < bodyLines; ++line)
        mail += "Line " + QByteArray::number(line) + " of mail " + QByteArray::number(i) + ", with some words in it.\n";
    return mail + "\n";
}

const QByteArray kMail = "From: a@example.com\nSubject: s\nDate: Mon, 5 Jan 2026 10:03:00 +0100\n\nbody\n";

// The folder at "A\B" below the first store of an application that stays linked.
std::unique_ptr<outlook::Folder> FolderOf(outlook::Application& app, const QString& path)
{
    std::unique_ptr<outlook::Folder> folder = app.SessionFolders()->Item(1);
    for (const QString& name : path.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        if (!folder)
            return nullptr;
        folder = folder->GetFolders()->Item(name);
    }
    return folder;
}

int32_t CountOf(outlook::Application& app, const QString& path)
{
    return FolderOf(app, path)->GetItems()->Count();
}

using Change = std::function<void(const StoreFixture&)>;

}  // namespace

Q_DECLARE_METATYPE(Change)

class TestPimDirLinked : public QObject {
    Q_OBJECT

private slots:
    // A folder's subfolders give their names without a folder object each: the same names in
    // the same order, and the same list again (which compares equal at once) while the listing
    // stands.
    void namesAreThoseOfTheFolders()
    {
        StoreFixture store;
        for (const char* dir : {"Inbox", "Inbox/.Work", "Inbox/.Work.Q1", "Inbox/.work", "Sent"})
            store.MakeMaildir(QString::fromLatin1(dir));
        store.Write(QStringLiteral("Archive.mbox"), MboxMail(1));
        store.Write(QStringLiteral("Notes/a.txt"), "Note\n");
        AgeAll(store.Root());
        const auto app = store.Open();
        const std::function<void(outlook::Folders&)> check = [&check](outlook::Folders& folders) {
            QStringList one;
            for (int32_t i = 1; i <= folders.Count(); ++i)
                one << folders.Item(i)->Name();
            const QStringList names = folders.Names();
            QCOMPARE(names, one);
            QVERIFY(names.isSharedWith(folders.Names()));  // the list kept, not made anew
            for (int32_t i = 1; i <= folders.Count(); ++i)
                check(*folders.Item(i)->GetFolders());
        };
        check(*app->SessionFolders());
        QCOMPARE(FolderOf(*app, QStringLiteral("Inbox"))->GetFolders()->Names(), QStringList({QStringLiteral("Work"), QStringLiteral("work")}));
    }

    // The counts are those of the files as they are now, though the folder was counted before
    // while the same link stood.
    void countsFollowTheFiles_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<Change>("change");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("mail arrives in new/") << QStringLiteral("Inbox") << Change([](const StoreFixture& s) {
            s.Write(QStringLiteral("Inbox/new/3.M3P1.host"), kMail);
        }) << 2 << 3;
        QTest::newRow("mail deleted") << QStringLiteral("Inbox") << Change([](const StoreFixture& s) {
            QVERIFY(QFile::remove(s.PathOf(QStringLiteral("Inbox/cur/1.M1P1.host:2,S"))));
        }) << 2 << 1;
        QTest::newRow("card added to a file in place") << QStringLiteral("Contacts") << Change([](const StoreFixture& s) {
            Append(s.PathOf(QStringLiteral("Contacts/all.vcf")), Card(9));
        }) << 3 << 4;
        QTest::newRow("card file added") << QStringLiteral("Contacts") << Change([](const StoreFixture& s) {
            s.Write(QStringLiteral("Contacts/more.vcf"), Card(8));
        }) << 3 << 4;
        QTest::newRow("event added to a calendar in place") << QStringLiteral("Calendar") << Change([](const StoreFixture& s) {
            QFile file(s.PathOf(QStringLiteral("Calendar/export.ics")));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(Calendar(Event(1) + Event(2) + Event(3)));
        }) << 2 << 3;
        QTest::newRow("mail appended to an mbox") << QStringLiteral("Archive") << Change([](const StoreFixture& s) {
            Append(s.PathOf(QStringLiteral("Archive.mbox")), MboxMail(3));
        }) << 2 << 3;
        QTest::newRow("note added") << QStringLiteral("Notes") << Change([](const StoreFixture& s) {
            s.Write(QStringLiteral("Notes/b.txt"), "Second\n");
        }) << 1 << 2;
    }
    void countsFollowTheFiles()
    {
        QFETCH(QString, folder);
        QFETCH(Change, change);
        QFETCH(int, before);
        QFETCH(int, after);
        StoreFixture store;
        store.MakeMaildir(QStringLiteral("Inbox"));
        store.Write(QStringLiteral("Inbox/cur/1.M1P1.host:2,S"), kMail);
        store.Write(QStringLiteral("Inbox/new/2.M2P1.host"), kMail);
        store.Write(QStringLiteral("Contacts/all.vcf"), Card(1) + Card(2) + Card(3));
        store.Write(QStringLiteral("Calendar/export.ics"), Calendar(Event(1) + Event(2)));
        store.Write(QStringLiteral("Archive.mbox"), MboxMail(1) + MboxMail(2));
        store.Write(QStringLiteral("Notes/a.txt"), "First\n");
        AgeAll(store.Root());
        const auto app = store.Open();
        QCOMPARE(CountOf(*app, folder), before);
        QCOMPARE(CountOf(*app, folder), before);  // as the totals count again

        change(store);
        QCOMPARE(CountOf(*app, folder), after);
        auto items = FolderOf(*app, folder)->GetItems();
        QCOMPARE(items->Count(), after);
        QVERIFY(items->Item(after) != nullptr);
        QVERIFY_EXCEPTION_THROWN(items->Item(after + 1), outlook::Error);
    }

    // A folder removed since it was listed is not found; one made since is.
    void lookupsFollowTheFolders()
    {
        StoreFixture store;
        store.MakeMaildir(QStringLiteral("Inbox"));
        store.MakeMaildir(QStringLiteral("Inbox/.Sent"));
        store.Write(QStringLiteral("Projects/Harbour/note.txt"), "Harbour\n");
        AgeAll(store.Root());
        const auto app = store.Open();
        QVERIFY(FolderOf(*app, QStringLiteral("Projects\\Harbour")));
        QVERIFY(FolderOf(*app, QStringLiteral("Inbox\\Sent")));
        QVERIFY(FolderOf(*app, QStringLiteral("projects\\harbour")));  // letter case aside

        QVERIFY(QDir(store.PathOf(QStringLiteral("Projects/Harbour"))).removeRecursively());
        QVERIFY(QDir(store.PathOf(QStringLiteral("Inbox/.Sent"))).removeRecursively());
        QVERIFY(!FolderOf(*app, QStringLiteral("Projects\\Harbour")));
        QVERIFY(!FolderOf(*app, QStringLiteral("Inbox\\Sent")));
        QVERIFY(FolderOf(*app, QStringLiteral("Projects")));

        store.Write(QStringLiteral("Projects/Quay/note.txt"), "Quay\n");
        store.MakeMaildir(QStringLiteral("Inbox/.Drafts"));
        QVERIFY(FolderOf(*app, QStringLiteral("Projects\\Quay")));
        QVERIFY(FolderOf(*app, QStringLiteral("Inbox\\Drafts")));
        QCOMPARE(FolderOf(*app, QStringLiteral("Projects\\Quay"))->GetItems()->Count(), 1);
    }

    // An item's key (what the export's choice between its two passes goes by) stays with the
    // item while the folder changes around it, and is never given to another item: a file's name
    // passed on to another file, an entry moved up in a file written anew or a mail removed and
    // another delivered leave no key naming a different item. An item whose file changed in the
    // last seconds may have none (it is then read again).
    void itemKeysFollowTheItems_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<Change>("change");
        QTest::addColumn<QStringList>("kept");  // the items whose keys stay as they were
        const auto mail = [](const char* subject) {
            return QByteArray("From: a@example.com\nSubject: ") + subject
                   + "\nDate: Mon, 5 Jan 2026 10:03:00 +0100\n\nbody\n";
        };
        QTest::newRow("Maildir: expunged, delivered, flagged")
            << QStringLiteral("Inbox") << Change([=](const StoreFixture& s) {
                   QVERIFY(QFile::remove(s.PathOf(QStringLiteral("Inbox/cur/1.M1P1.host:2,S"))));
                   QVERIFY(QFile::rename(s.PathOf(QStringLiteral("Inbox/cur/2.M2P1.host:2,")),
                                         s.PathOf(QStringLiteral("Inbox/cur/2.M2P1.host:2,RS"))));
                   QVERIFY(QFile::rename(s.PathOf(QStringLiteral("Inbox/new/3.M3P1.host")),
                                         s.PathOf(QStringLiteral("Inbox/cur/3.M3P1.host:2,S"))));
                   s.Write(QStringLiteral("Inbox/new/0.M0P1.host"), mail("m4"));
               })
            << QStringList{QStringLiteral("m2"), QStringLiteral("m3")};
        QTest::newRow("mail files: a name passed to another file")
            << QStringLiteral("Eml") << Change([](const StoreFixture& s) {
                   QVERIFY(QFile::remove(s.PathOf(QStringLiteral("Eml/a.eml"))));
                   QVERIFY(QFile::rename(s.PathOf(QStringLiteral("Eml/c.eml")), s.PathOf(QStringLiteral("Eml/a.eml"))));
               })
            << QStringList{QStringLiteral("e2")};
        QTest::newRow("mbox: delivered at the end") << QStringLiteral("Archive") << Change([](const StoreFixture& s) {
            Append(s.PathOf(QStringLiteral("Archive.mbox")), MboxMail(4));
        }) << QStringList{QStringLiteral("mail 1"), QStringLiteral("mail 2"), QStringLiteral("mail 3")};
        QTest::newRow("mbox: compacted in place") << QStringLiteral("Archive") << Change([](const StoreFixture& s) {
            QFile file(s.PathOf(QStringLiteral("Archive.mbox")));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(MboxMail(2) + MboxMail(3) + MboxMail(4));
        }) << QStringList{};
        QTest::newRow("cards: a file written anew") << QStringLiteral("Contacts") << Change([](const StoreFixture& s) {
            QFile file(s.PathOf(QStringLiteral("Contacts/all.vcf")));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(Card(2) + Card(3) + Card(4));
        }) << QStringList{};
        QTest::newRow("cards: a file each, one removed and one added")
            << QStringLiteral("Cards") << Change([](const StoreFixture& s) {
                   QVERIFY(QFile::remove(s.PathOf(QStringLiteral("Cards/1.vcf"))));
                   s.Write(QStringLiteral("Cards/0.vcf"), Card(4));
               })
            << QStringList{QStringLiteral("Person 2"), QStringLiteral("Person 3")};
    }
    void itemKeysFollowTheItems()
    {
        QFETCH(QString, folder);
        QFETCH(Change, change);
        QFETCH(QStringList, kept);
        const auto mail = [](const char* subject) {
            return QByteArray("From: a@example.com\nSubject: ") + subject
                   + "\nDate: Mon, 5 Jan 2026 10:03:00 +0100\n\nbody\n";
        };
        StoreFixture store;
        store.MakeMaildir(QStringLiteral("Inbox"));
        store.Write(QStringLiteral("Inbox/cur/1.M1P1.host:2,S"), mail("m1"));
        store.Write(QStringLiteral("Inbox/cur/2.M2P1.host:2,"), mail("m2"));
        store.Write(QStringLiteral("Inbox/new/3.M3P1.host"), mail("m3"));
        store.Write(QStringLiteral("Eml/a.eml"), mail("e1"));
        store.Write(QStringLiteral("Eml/b.eml"), mail("e2"));
        store.Write(QStringLiteral("Eml/c.eml"), mail("e3"));
        store.Write(QStringLiteral("Archive.mbox"), MboxMail(1) + MboxMail(2) + MboxMail(3));
        store.Write(QStringLiteral("Contacts/all.vcf"), Card(1) + Card(2) + Card(3));
        for (int i = 1; i <= 3; ++i)
            store.Write(QStringLiteral("Cards/%1.vcf").arg(i), Card(i));
        AgeAll(store.Root());
        const auto app = store.Open();
        // Each item's key, by the item's subject.
        const auto keys = [&] {
            QMap<QString, QByteArray> byItem;
            auto items = FolderOf(*app, folder)->GetItems();
            const int32_t count = items->Count();
            for (int32_t i = 1; i <= count; ++i) {
                const QByteArray key = items->ItemKey(i);
                const auto item = items->Item(i);
                const QString name =
                    folder.startsWith(QLatin1Char('C')) ? item->Text(Prop::FileAs) : item->Text(Prop::Subject);
                byItem.insert(name, key);
            }
            return byItem;
        };
        const QMap<QString, QByteArray> before = keys();
        for (const QByteArray& key : before)
            QVERIFY(!key.isEmpty());
        QCOMPARE(QSet<QByteArray>(before.begin(), before.end()).size(), before.size());

        change(store);
        const QMap<QString, QByteArray> after = keys();
        for (auto it = after.begin(); it != after.end(); ++it) {
            if (it.value().isEmpty())
                continue;
            const QString owner = before.key(it.value());
            QVERIFY2(owner.isEmpty() || owner == it.key(),
                     qPrintable(it.key() + QLatin1String(" has the key of ") + owner));
        }
        for (const QString& item : kept)
            QVERIFY2(!after.value(item).isEmpty() && after.value(item) == before.value(item), qPrintable(item));
    }

    // Files larger than one piece of reading, with lines that cross the pieces' borders and a
    // line of a third of a megabyte, give every entry where it lies, asked for in any order.
    void largeFilesGiveEveryEntry()
    {
        StoreFixture store;
        QByteArray cards;
        for (int i = 1; i <= 3000; ++i)
            cards += Card(i, i == 1500 ? "PHOTO;ENCODING=b;TYPE=JPEG:" + QByteArray(350 * 1024, 'A') + "\r\n" : QByteArray());
        QVERIFY(cards.size() > 2 * 256 * 1024);
        store.Write(QStringLiteral("Contacts/all.vcf"), cards);
        QByteArray mbox;
        for (int i = 1; i <= 3000; ++i)
            mbox += MboxMail(i, i % 7);
        QVERIFY(mbox.size() > 2 * 256 * 1024);
        store.Write(QStringLiteral("Archive.mbox"), mbox);
        const auto app = store.Open();

        auto contacts = FolderOf(*app, QStringLiteral("Contacts"))->GetItems();
        QCOMPARE(contacts->Count(), 3000);
        for (int i : {3000, 1, 1499, 1500, 1501, 2999})
            QCOMPARE(contacts->Item(i)->Text(Prop::FirstName).isEmpty() ? contacts->Item(i)->Text(Prop::LastName)
                                                                        : contacts->Item(i)->Text(Prop::FirstName),
                     QStringLiteral("Person %1").arg(i));

        auto mails = FolderOf(*app, QStringLiteral("Archive"))->GetItems();
        QCOMPARE(mails->Count(), 3000);
        for (int i : {1, 2, 1000, 3000, 17, 2999})
            QCOMPARE(mails->Item(i)->Text(Prop::Subject), QStringLiteral("mail %1").arg(i));
        QCOMPARE(mails->Item(3000)->Text(Prop::Body).count(QLatin1Char('\n')), 3000 % 7 - 1);
    }

    // The table of the zone's offsets gives the local time the zone's own conversion gives, on
    // both sides of every change of offset and far from them.
    void zoneOffsetsGiveTheZonesLocalTime_data()
    {
        QTest::addColumn<QByteArray>("zone");
        for (const char* zone : {"Europe/Amsterdam", "America/New_York", "Australia/Lord_Howe", "Asia/Kolkata",
                                 "Pacific/Apia", "UTC"})
            QTest::newRow(zone) << QByteArray(zone);
    }
    void zoneOffsetsGiveTheZonesLocalTime()
    {
        QFETCH(QByteArray, zone);
        const QTimeZone tz(zone);
        QVERIFY(tz.isValid());
        const pimdir::ZoneOffsets offsets(tz);
        QList<QDateTime> instants;
        const QDateTime from(QDate(1960, 1, 1), QTime(0, 0), Qt::UTC);
        for (qint64 hours = 0; hours < 24 * 365 * 110; hours += 97)
            instants << from.addSecs(hours * 3600);
        for (const auto& transition : tz.transitions(from, QDateTime(QDate(2070, 1, 1), QTime(0, 0), Qt::UTC)))
            instants << transition.atUtc.addSecs(-1) << transition.atUtc << transition.atUtc.addSecs(1);
        instants << QDateTime(QDate(1850, 6, 1), QTime(12, 0), Qt::UTC) << QDateTime(QDate(2300, 6, 1), QTime(12, 0), Qt::UTC);
        for (const QDateTime& instant : instants) {
            const QDateTime expected = instant.toTimeZone(tz);
            const QDateTime local = offsets.ToLocal(instant.toOffsetFromUtc(3600));
            QVERIFY2(local.date() == expected.date() && local.time() == expected.time() && local == expected,
                     qPrintable(instant.toString(Qt::ISODate) + QLatin1String(": ") + local.toString(Qt::ISODate)
                                + QLatin1String(" instead of ") + expected.toString(Qt::ISODate)));
        }
    }
};

QTEST_GUILESS_MAIN(TestPimDirLinked)
#include "tst_pimdir_linked.moc"
