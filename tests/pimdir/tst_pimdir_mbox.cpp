// mbox files and the folder layouts of mail programs: Thunderbird's mbox files with ".sbd"
// subfolders, KMail's ".NAME.directory" subfolders, Maildirs without new/, and collections
// named by their "displayname" file.

#include "StoreFixture.h"

#include <QtTest>

using namespace tw;
using namespace tw::pimdir::test;
using outlook::Prop;

namespace {

QStringList Tree(const StoreFixture& store)
{
    QStringList out;
    auto stores = store.Open()->SessionFolders();
    DescribeFolders(*stores->Item(1)->GetFolders(), QString(), out);
    return out;
}

QByteArray MboxMail(const char* subject, const QByteArray& body, const char* separator = "From harbour@example.com Mon Jan  5 10:03:00 2026")
{
    return QByteArray(separator) + "\nFrom: Harbour Office <harbour@example.com>\nSubject: " + subject
        + "\nDate: Mon, 5 Jan 2026 10:03:00 +0100\nMessage-ID: <" + subject + "@example.com>\n\n" + body + "\n";
}

const QByteArray kMail = "From: a@example.com\nSubject: s\n\nbody\n";

// A mail as Thunderbird keeps it, its flags in the header.
QByteArray FlaggedMail(const char* subject, const char* status = "0000")
{
    return MboxMail(subject, "Text.")
        .replace("Message-ID:", QByteArray("X-Mozilla-Status: ") + status + "\nMessage-ID:");
}

// A change of an mbox file and which of its mails' stamps must stay as they were.
struct StampCase {
    const char* name;
    QByteArray before;
    QByteArray after;
    QList<int> same;  // 1-based items of `after` whose stamp is that of the same item before
};

QList<StampCase> StampCases()
{
    const QByteArray a = FlaggedMail("First"), b = FlaggedMail("Second"), c = FlaggedMail("Third");
    const QByteArray undated = QByteArray("From x@example.com Mon Jan  5 10:03:00 2026\nSubject: Undated\n\nText.\n");
    QByteArray edited = a;
    edited.replace("Text.", "Tekst");
    return {
        {"a mail appended", a + b, a + b + c, {1, 2}},
        {"a mail expunged, the file compacted", a + b + c, b + c, {}},
        {"a mail edited in place, same length", a + b, edited + b, {2}},
        {"a flag changed in place", a + b, FlaggedMail("First", "0001") + b, {2}},
        {"a mail marked deleted", a + b + c, a + FlaggedMail("Second", "0009") + c, {1}},
        // Its dates are the file's times, which the delivery changed.
        {"an undated mail, a mail appended", undated + a, undated + a + b, {2}},
    };
}

// Every stamp of the folder's items.
QList<QByteArray> Stamps(const StoreFixture& store, const QString& folder)
{
    auto items = store.Folder(folder)->GetItems();
    QList<QByteArray> stamps;
    for (int32_t i = 1; i <= items->Count(); ++i)
        stamps << items->ItemStamp(i);
    return stamps;
}

}  // namespace

class TestPimDirMbox : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Each case's file before and after its change, both taken past the tick in which the
        // file changed (a file changed within it has no stamps).
        const QList<StampCase> cases = StampCases();
        for (const StampCase& c : cases)
            stampStore_.Write(QString::fromLatin1(c.name), c.before);
        QThread::sleep(3);
        for (const StampCase& c : cases)
            before_ << Stamps(stampStore_, QString::fromLatin1(c.name));
        for (const StampCase& c : cases) {
            QFile file(stampStore_.PathOf(QString::fromLatin1(c.name)));
            QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Truncate));  // in place: the same inode
            QCOMPARE(file.write(c.after), c.after.size());
        }
        QThread::sleep(3);
        for (const StampCase& c : cases)
            after_ << Stamps(stampStore_, QString::fromLatin1(c.name));
    }

    void mailKeepsItsStampWhileItsBytesStay_data()
    {
        QTest::addColumn<int>("index");
        const QList<StampCase> cases = StampCases();
        for (int i = 0; i < cases.size(); ++i)
            QTest::newRow(cases[i].name) << i;
    }

    // A mail's stamp stays while its own bytes and its place among the items do, whatever else
    // changed in the file; any change of its bytes, of the same length too, gives another.
    void mailKeepsItsStampWhileItsBytesStay()
    {
        QFETCH(int, index);
        const StampCase c = StampCases()[index];
        const QList<QByteArray>& before = before_[index];
        const QList<QByteArray>& after = after_[index];
        for (const QByteArray& stamp : before + after)
            QVERIFY(!stamp.isEmpty());
        for (int item = 1; item <= after.size(); ++item) {
            const bool same = item <= before.size() && after[item - 1] == before[item - 1];
            QVERIFY2(same == c.same.contains(item), qPrintable(QStringLiteral("item %1").arg(item)));
        }
    }

    // A body line that begins with "From " is written ">From " by mail programs and read back
    // without the ">"; a "From " line without a time in it is no separator either.
    void mboxMailsAreReadOneByOne()
    {
        StoreFixture store;
        store.Write(QStringLiteral("Archive.mbox"),
                    MboxMail("First", "Dear all,\n>From the quay we could see the ships.\nFrom the office: nothing new.")
                        + MboxMail("Second", "Short one.") + MboxMail("Third", "Last."));
        auto folder = store.Folder(QStringLiteral("Archive"));
        QCOMPARE(folder->DefaultItemType(), ItemKind::Mail);
        auto items = folder->GetItems();
        QCOMPARE(items->Count(), 3);
        auto first = items->Item(1);
        QCOMPARE(first->ClassName(), QStringLiteral("MailItem"));
        QCOMPARE(first->Text(Prop::Subject), QStringLiteral("First"));
        QCOMPARE(first->Text(Prop::SenderName), QStringLiteral("Harbour Office"));
        QCOMPARE(first->Text(Prop::Body),
                 QStringLiteral("Dear all,\nFrom the quay we could see the ships.\nFrom the office: nothing new."));
        QCOMPARE(first->Date(Prop::ReceivedTime), Local(2026, 1, 5, 10, 3));
        QCOMPARE(items->Item(3)->Text(Prop::Subject), QStringLiteral("Third"));
        QCOMPARE(items->Item(3)->Date(Prop::CreationTime), Local(2026, 1, 5, 10, 3));
        // EntryIDs follow the Message-ID: distinct within the file, and the same when the mail
        // moves in it (an earlier one deleted).
        const QString second = items->Item(2)->Text(Prop::EntryID);
        QVERIFY(items->Item(1)->Text(Prop::EntryID) != second);
        store.Write(QStringLiteral("Archive.mbox"), MboxMail("Second", "Short one.") + MboxMail("Third", "Last."));
        QCOMPARE(store.Folder(QStringLiteral("Archive"))->GetItems()->Item(1)->Text(Prop::EntryID), second);
        // Nothing is written to the user's file.
        QVERIFY(!QFileInfo::exists(store.PathOf(QStringLiteral("Archive.mbox.lock"))));
    }

    // Thunderbird leaves a mail it deleted in the file, marked in its header, until the folder
    // is compacted: such a mail is no item. The flag counts only in the header.
    void mailsThunderbirdDeletedAreNoItems()
    {
        StoreFixture store;
        const auto marked = [](const char* subject, const char* status, const QByteArray& body = "Text.") {
            return MboxMail(subject, body).replace("Message-ID:", QByteArray("X-Mozilla-Status: ") + status + "\nMessage-ID:");
        };
        store.Write(QStringLiteral("Inbox"), marked("Deleted first", "0009") + marked("Kept", "0001")
                                                 + marked("Deleted", "0008") + MboxMail("Quoted", "X-Mozilla-Status: 0008")
                                                 + marked("Deleted last", "000b"));
        auto items = store.Folder(QStringLiteral("Inbox"))->GetItems();
        QCOMPARE(items->Count(), 2);
        QCOMPARE(items->Item(1)->Text(Prop::Subject), QStringLiteral("Kept"));
        QCOMPARE(items->Item(2)->Text(Prop::Subject), QStringLiteral("Quoted"));
        QCOMPARE(items->Item(2)->Text(Prop::Body), QStringLiteral("X-Mozilla-Status: 0008"));
        // Read without counting first, the items are the same.
        QCOMPARE(store.Folder(QStringLiteral("Inbox"))->GetItems()->Item(2)->Text(Prop::Subject), QStringLiteral("Quoted"));
        QVERIFY_EXCEPTION_THROWN(store.Folder(QStringLiteral("Inbox"))->GetItems()->Item(3), outlook::Error);
    }

    // Apple Mail exports a mailbox as a directory NAME.mbox with its mail in the file "mbox";
    // mailboxes below it are directories of the same kind inside it.
    void appleMailExportIsOneFolder()
    {
        StoreFixture store;
        store.Write(QStringLiteral("Harbour.mbox/mbox"), MboxMail("One", "a") + MboxMail("Two", "b"));
        store.Write(QStringLiteral("Harbour.mbox/Info.plist"), "<?xml version=\"1.0\"?><plist/>\n");
        store.Write(QStringLiteral("Harbour.mbox/table_of_contents"), QByteArray("\x00\x01\x02", 3));
        store.Write(QStringLiteral("Harbour.mbox/Quay.mbox/mbox"), MboxMail("Three", "c"));
        QCOMPARE(Tree(store), QStringList({QStringLiteral("\\Harbour kind=0 items=2"), QStringLiteral("\\Harbour\\Quay kind=0 items=1")}));
        QCOMPARE(store.ItemAt(QStringLiteral("Harbour\\Quay"))->Text(Prop::Subject), QStringLiteral("Three"));
    }

    // MH programs (nmh, Sylpheed, Claws Mail) keep a folder as numbered message files beside
    // index and mark files of their own; the messages go by their number.
    void mhFolderHoldsItsNumberedMessages()
    {
        StoreFixture store;
        for (const char* number : {"10", "2", "1"})
            store.Write(QStringLiteral("Mail/inbox/") + QLatin1String(number), QByteArray("From: a@example.com\nSubject: No ") + number + "\n\nbody\n");
        for (const char* own : {".mh_sequences", ".sylpheed_mark", ".sylpheed_cache", ".claws_mark", ".claws_cache", ".mh_cache", ".xmh_cache", "README"})
            store.Write(QStringLiteral("Mail/inbox/") + QLatin1String(own), "unseen: 1-2\n");
        store.Write(QStringLiteral("Mail/inbox/Lists/1"), kMail);
        store.Write(QStringLiteral("Mail/years/2025"), "A year of notes, no mail.\n");
        QCOMPARE(Tree(store), QStringList({QStringLiteral("\\Mail kind=0 items=0"), QStringLiteral("\\Mail\\inbox kind=0 items=3"),
                                           QStringLiteral("\\Mail\\inbox\\Lists kind=0 items=1"), QStringLiteral("\\Mail\\years kind=0 items=0")}));
        auto items = store.Folder(QStringLiteral("Mail\\inbox"))->GetItems();
        QCOMPARE(items->Item(1)->Text(Prop::Subject), QStringLiteral("No 1"));
        QCOMPARE(items->Item(2)->Text(Prop::Subject), QStringLiteral("No 2"));
        QCOMPARE(items->Item(3)->Text(Prop::Subject), QStringLiteral("No 10"));
    }

    void thunderbirdFoldersNestInSbdDirectories()
    {
        StoreFixture store;
        store.Write(QStringLiteral("Inbox"), MboxMail("In", "x") + MboxMail("In two", "y"));
        store.Write(QStringLiteral("Inbox.msf"), "// <!-- <mdb:mork:z v=\"1.4\"/> -->");
        store.Write(QStringLiteral("Inbox.sbd/Suppliers"), MboxMail("Quote", "z"));
        store.Write(QStringLiteral("Inbox.sbd/Suppliers.sbd/Cranes"), MboxMail("Crane", "z"));
        store.Write(QStringLiteral("Projects.sbd/Dredging"), MboxMail("Dredge", "z"));
        store.Write(QStringLiteral("Trash"), QByteArray());  // an empty folder: nothing to read
        store.Write(QStringLiteral("popstate.dat"), "# POP3 State File\n");
        QCOMPARE(Tree(store), QStringList({
            QStringLiteral("\\Inbox kind=0 items=2"),
            QStringLiteral("\\Inbox\\Suppliers kind=0 items=1"),
            QStringLiteral("\\Inbox\\Suppliers\\Cranes kind=0 items=1"),
            QStringLiteral("\\Projects kind=0 items=0"),
            QStringLiteral("\\Projects\\Dredging kind=0 items=1"),
        }));
        QCOMPARE(store.ItemAt(QStringLiteral("Inbox\\Suppliers\\Cranes"))->Text(Prop::Subject), QStringLiteral("Crane"));
    }

    void kmailSubfoldersLiveInDotDirectories()
    {
        StoreFixture store;
        store.MakeMaildir(QStringLiteral("inbox"));
        store.Write(QStringLiteral("inbox/cur/1.a:2,S"), kMail);
        store.MakeMaildir(QStringLiteral(".inbox.directory/Work"));
        store.Write(QStringLiteral(".inbox.directory/Work/new/2.b"), kMail);
        store.Write(QStringLiteral(".inbox.directory/Work/new/3.c"), kMail);
        store.MakeMaildir(QStringLiteral(".inbox.directory/.Work.directory/Harbour"));
        store.Write(QStringLiteral(".inbox.directory/.Work.directory/Harbour/cur/4.d:2,S"), kMail);
        store.MakeMaildir(QStringLiteral("sent-mail"));
        QCOMPARE(Tree(store), QStringList({
            QStringLiteral("\\inbox kind=0 items=1"),
            QStringLiteral("\\inbox\\Work kind=0 items=2"),
            QStringLiteral("\\inbox\\Work\\Harbour kind=0 items=1"),
            QStringLiteral("\\sent-mail kind=0 items=0"),
        }));
    }

    // mbsync and others create new/ only when mail arrives there.
    void maildirWithOnlyCurIsAMaildir()
    {
        StoreFixture store;
        QDir().mkpath(store.PathOf(QStringLiteral("Archive/tmp")));
        store.Write(QStringLiteral("Archive/cur/1.a:2,S"), kMail);
        store.Write(QStringLiteral("Archive/cur/2.b:2,S"), kMail);
        QCOMPARE(Tree(store), QStringList({QStringLiteral("\\Archive kind=0 items=2")}));
    }

    void collectionIsNamedByItsDisplayname()
    {
        StoreFixture store;
        store.Write(QStringLiteral("4f6c9a1e-3b2d/displayname"), "Harbour Calendar\n");
        store.Write(QStringLiteral("4f6c9a1e-3b2d/color"), "#ff0000\n");
        store.Write(QStringLiteral("4f6c9a1e-3b2d/e.ics"),
                    "BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VEVENT\nUID:e\nDTSTART:20260101T100000Z\nEND:VEVENT\nEND:VCALENDAR\n");
        QCOMPARE(Tree(store), QStringList({QStringLiteral("\\Harbour Calendar kind=1 items=1")}));
    }

    // A file that looks like no mbox (no "From " line with a time first) is no folder.
    void onlyFilesThatBeginLikeAnMboxAreFolders_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("folder");
        QTest::newRow("Thunderbird folder") << "Sent" << MboxMail("x", "y") << true;
        QTest::newRow("named .mbox") << "Takeout.mbox" << MboxMail("x", "y") << true;
        QTest::newRow("a note that begins with From") << "letter" << QByteArray("From the desk of the harbour master\n") << false;
        QTest::newRow("an item format of ours") << "mail.eml" << MboxMail("x", "y") << false;
    }
    void onlyFilesThatBeginLikeAnMboxAreFolders()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, data);
        QFETCH(bool, folder);
        StoreFixture store;
        store.Write(QStringLiteral("Mail/") + name, data);
        auto children = store.Folder(QStringLiteral("Mail"))->GetFolders();
        QCOMPARE(children->Count(), folder ? 1 : 0);
    }

    // A mail larger than a mail may be is read from its header, as a mail file is.
    void mboxMailAboveTheLimitGivesItsHeader()
    {
        StoreFixture store;
        QByteArray big = MboxMail("Huge", QByteArray(16, 'x'));
        store.Write(QStringLiteral("Big.mbox"), big);
        {
            QFile file(store.PathOf(QStringLiteral("Big.mbox")));
            QVERIFY(file.open(QIODevice::Append));
            QVERIFY(file.resize(110LL * 1024 * 1024));  // sparse: no time spent writing it
            QVERIFY(file.seek(file.size()));
            file.write("\n" + MboxMail("After", "small"));
        }
        auto items = store.Folder(QStringLiteral("Big"))->GetItems();
        QCOMPARE(items->Count(), 2);
        auto huge = items->Item(1);
        QCOMPARE(huge->Text(Prop::Subject), QStringLiteral("Huge"));
        QCOMPARE(huge->Text(Prop::Body), QString());
        QCOMPARE(items->Item(2)->Text(Prop::Subject), QStringLiteral("After"));
    }

private:
    StoreFixture stampStore_;
    QList<QList<QByteArray>> before_;
    QList<QList<QByteArray>> after_;
};

QTEST_GUILESS_MAIN(TestPimDirMbox)
#include "tst_pimdir_mbox.moc"
