// Stores that a file system allows but no mail program writes: directory links that loop, FIFOs
// where files should be, names that are not UTF-8. The walk ends, nothing waits, every folder
// and file is read.

#include "StoreFixture.h"

#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tw;
using namespace tw::pimdir::test;

namespace {

QStringList Tree(const QString& root)
{
    QStringList out;
    DescribeFolders(*pimdir::OpenPimDirStores({root})->SessionFolders(), QString(), out);
    return out;
}

// Files and folders named by bytes, whatever they decode to.
QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

void MakeDir(const QByteArray& path)
{
    QVERIFY2(::mkdir(path.constData(), 0700) == 0, path.constData());
}

void WriteBytes(const QByteArray& path, const QByteArray& data)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QVERIFY2(fd >= 0, path.constData());
    QCOMPARE(::write(fd, data.constData(), static_cast<size_t>(data.size())), static_cast<ssize_t>(data.size()));
    ::close(fd);
}

void Link(const char* target, const QString& at)
{
    QVERIFY2(::symlink(target, Native(at).constData()) == 0, qPrintable(at));
}

void MakeFifo(const QString& path)
{
    QVERIFY2(::mkfifo(Native(path).constData(), 0600) == 0, qPrintable(path));
}

QString Marked(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

const QByteArray kMail = "From: a@example.com\nSubject: s\n\nbody\n";

}  // namespace

class TestPimDirHostile : public QObject {
    Q_OBJECT

private slots:
    // Two links per folder, each to the other folder: the walk ends, and a folder reached
    // through a link into its own store is not shown a second time.
    void linksBetweenFoldersNeitherLoopNorRepeat()
    {
        StoreFixture store;
        store.Write(QStringLiteral("a/one.txt"), "one");
        store.Write(QStringLiteral("b/two.txt"), "two");
        Link("../b", store.PathOf(QStringLiteral("a/x")));
        Link("../b", store.PathOf(QStringLiteral("a/y")));
        Link("../a", store.PathOf(QStringLiteral("b/x")));
        Link("../a", store.PathOf(QStringLiteral("b/y")));
        const QString s = QLatin1Char('\\') + QFileInfo(store.Root()).fileName();
        QCOMPARE(Tree(store.Root()), (QStringList{s + QStringLiteral(" kind=0 items=0"), s + QStringLiteral("\\a kind=5 items=1"),
                                                  s + QStringLiteral("\\b kind=5 items=1")}));
    }

    // A link to a folder outside the store is followed, once per link, and a loop out there
    // ends where it comes back to a folder on the way down.
    void linksOutOfTheStoreAreFollowedWithoutLooping()
    {
        StoreFixture store;
        QTemporaryDir outside;
        QDir().mkpath(outside.filePath(QStringLiteral("c")));
        QFile note(outside.filePath(QStringLiteral("c/n.txt")));
        QVERIFY(note.open(QIODevice::WriteOnly));
        note.write("n");
        note.close();
        Link("..", outside.filePath(QStringLiteral("c/up")));
        Link(".", outside.filePath(QStringLiteral("c/self")));
        QDir().mkpath(store.PathOf(QStringLiteral("a")));
        Link(Native(outside.filePath(QStringLiteral("c"))).constData(), store.PathOf(QStringLiteral("a/ext")));
        const QString s = QLatin1Char('\\') + QFileInfo(store.Root()).fileName();
        // "self" is the folder itself and "up" leads to the outside folder, whose "c" is the
        // folder on the way down again: each is met once.
        QCOMPARE(Tree(store.Root()), (QStringList{s + QStringLiteral(" kind=0 items=0"), s + QStringLiteral("\\a kind=0 items=0"),
                                                  s + QStringLiteral("\\a\\ext kind=5 items=1"),
                                                  s + QStringLiteral("\\a\\ext\\up kind=0 items=0")}));
    }

    // Nothing but regular files and directories is opened: a FIFO would wait for a writer for
    // ever, at every start (a "displayname") or in the middle of an export (an item file that
    // became one after the folder was listed).
    void fifosAreNeverOpened()
    {
        StoreFixture store;
        MakeFifo(store.PathOf(QStringLiteral("displayname")));
        store.Write(QStringLiteral("Notes/a.txt"), "a");
        store.Write(QStringLiteral("Notes/b.txt"), "b");
        MakeFifo(store.PathOf(QStringLiteral("Notes/c.txt")));
        const QString s = QLatin1Char('\\') + QFileInfo(store.Root()).fileName();
        QCOMPARE(Tree(store.Root()), (QStringList{s + QStringLiteral(" kind=0 items=0"), s + QStringLiteral("\\Notes kind=5 items=2")}));

        // The files are listed when the first item is read; b.txt becomes a FIFO after that.
        auto items = store.Folder(QStringLiteral("Notes"))->GetItems();
        QCOMPARE(items->Item(1)->Text(outlook::Prop::Body), QStringLiteral("a"));
        QVERIFY(QFile::remove(store.PathOf(QStringLiteral("Notes/b.txt"))));
        MakeFifo(store.PathOf(QStringLiteral("Notes/b.txt")));
        try {
            items->Item(2);
            QFAIL("no error");
        } catch (const outlook::Error& e) {
            QVERIFY2(e.Description().contains(store.PathOf(QStringLiteral("Notes/b.txt")))
                         && e.Description().contains(QStringLiteral("not a regular file")),
                     qPrintable(e.Description()));
        }
    }

    // Names are bytes; those that are not UTF-8 still open, and their shown names mark the
    // bytes that are not text.
    void namesThatAreNotUtf8AreReadThroughTheirBytes()
    {
        StoreFixture store;
        const QByteArray root = Native(store.Root());
        MakeDir(root + "/caf\xE9");
        WriteBytes(root + "/caf\xE9/n\xF6te.txt", "hello");
        WriteBytes(root + "/caf\xE9/plain.txt", "world");
        MakeDir(root + "/Post\xFF");
        for (const char* sub : {"/cur", "/new", "/tmp"})
            MakeDir(root + "/Post\xFF" + sub);
        WriteBytes(root + "/Post\xFF/cur/1.M1P1.h\xE9:2,S", kMail);
        WriteBytes(root + "/Post\xFF/cur/1.M1P1.h\xE8:2,S", kMail);
        const QString s = QLatin1Char('\\') + QFileInfo(store.Root()).fileName();
        QCOMPARE(Tree(store.Root()), (QStringList{s + QStringLiteral(" kind=0 items=0"), s + Marked("\\caf\uFFFD kind=5 items=2"),
                                                  s + Marked("\\Post\uFFFD kind=0 items=2")}));

        auto stores = pimdir::OpenPimDirStores({store.Root()})->SessionFolders();
        auto folders = stores->Item(1)->GetFolders();
        auto notes = folders->Item(Marked("caf\uFFFD"))->GetItems();
        QCOMPARE(notes->Item(1)->Text(outlook::Prop::Body), QStringLiteral("hello"));
        QCOMPARE(notes->Item(2)->Text(outlook::Prop::Body), QStringLiteral("world"));
        auto mails = folders->Item(Marked("Post\uFFFD"))->GetItems();
        const QString first = mails->Item(1)->Text(outlook::Prop::EntryID);
        const QString second = mails->Item(2)->Text(outlook::Prop::EntryID);
        QCOMPARE(mails->Item(1)->Text(outlook::Prop::Subject), QStringLiteral("s"));
        QVERIFY(first != second);  // the bytes that are not text still tell them apart
    }
};

QTEST_MAIN(TestPimDirHostile)
#include "tst_pimdir_hostile.moc"
