// The built program's repeat exports with the item cache: after every kind of change to a store
// (a mail delivered, one expunged, a flag changed, an edit that keeps the size and puts the
// modification time back, each in a Maildir and in an mbox file; a database row changed; an
// Outlook file replaced by a copy), the file written with the cache is, byte for byte, the one
// written without it. And a cache that is
// damaged or of another version is made anew, with a note, and changes nothing in the file.

#include "tests/e2e/ProgramRun.h"
#include "tests/support/CopyTree.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <utime.h>
#include <vector>

namespace {

using namespace tw::test;

// Every file and folder under `root` dated a year back, as a store that was left alone.
void Backdate(const QString& root)
{
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    const struct utimbuf old {
        1735689600, 1735689600
    };  // 2025-01-01
    while (it.hasNext())
        ::utime(QFile::encodeName(it.next()).constData(), &old);
    ::utime(QFile::encodeName(root).constData(), &old);
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the first occurrence of `from` in the file by `to` of the same length, and puts the
// file's modification time back: only its time of change tells.
bool EditInPlace(const QString& path, const QByteArray& from, const QByteArray& to)
{
    struct stat before {};
    if (from.size() != to.size() || ::stat(QFile::encodeName(path).constData(), &before) != 0)
        return false;
    QByteArray text = ReadAll(path);
    const qsizetype at = text.indexOf(from);
    if (at < 0)
        return false;
    text.replace(at, from.size(), to);
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(0) || file.write(text) != text.size())
        return false;
    file.close();
    const struct utimbuf times {
        before.st_atime, before.st_mtime
    };
    return ::utime(QFile::encodeName(path).constData(), &times) == 0;
}

QString FirstFile(const QString& dir)
{
    const QStringList names = QDir(dir).entryList(QDir::Files, QDir::Name);
    return names.isEmpty() ? QString() : dir + QLatin1Char('/') + names.first();
}

bool Replace(const QString& path, const QByteArray& from, const QByteArray& to)
{
    QByteArray text = ReadAll(path);
    if (!text.contains(from))
        return false;
    text.replace(from, to);
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// Adds `count` small mails to the Maildir folder, each its own subject, message id and date (a
// day apart, back from the end of 2026): a folder large enough to be stamped on threads of its
// own while the first items are written.
bool AddMails(const QString& maildir, int count, int padding = 0)
{
    const QDateTime last(QDate(2026, 12, 31), QTime(9, 30), Qt::UTC);
    for (int k = 0; k < count; ++k) {
        const QByteArray mail = "From: Quay Office <office@quay.example>\nTo: Robin Ashford <robin@ashford.example>\n"
                                "Subject: Berth "
                                + QByteArray::number(k) + "\nDate: "
                                + last.addDays(-k).toString(Qt::RFC2822Date).toLatin1() + "\nMessage-ID: <berth-"
                                + QByteArray::number(k) + "@quay.example>\n\nBerth " + QByteArray::number(k)
                                + " is free from Monday.\n" + QByteArray(padding, 'x') + "\n";
        QFile file(maildir + QStringLiteral("/cur/1700%1.M%1P1.quay:2,S").arg(k, 6, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(mail) != mail.size())
            return false;
    }
    return true;
}

// Gives every other mail that AddMails wrote the date of its counterpart from the other end
// of the folder, so that mails move into the period and out of it.
bool RedateEveryOther(const QString& maildir, int count)
{
    const QDateTime last(QDate(2026, 12, 31), QTime(9, 30), Qt::UTC);
    for (int k = 0; k < count; k += 2) {
        const QString name = maildir + QStringLiteral("/cur/1700%1.M%1P1.quay:2,S").arg(k, 6, 10, QLatin1Char('0'));
        if (!Replace(name, "Date: " + last.addDays(-k).toString(Qt::RFC2822Date).toLatin1(),
                     "Date: " + last.addDays(-(count - 1 - k)).toString(Qt::RFC2822Date).toLatin1()))
            return false;
    }
    return true;
}

// A store of a case: where it is, how the program is told of it, and what changes in it.
struct Case {
    QString name;
    QString store;  // TIDEWELL_STORES, or empty with `home`
    QString home;  // a home whose usual places hold the store
    std::function<bool()> change;  // run between the first exports and the last
    bool period = false;  // the period filter on
};

}  // namespace

class TestE2ECache : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(root_.isValid());
        const QString sample = QStringLiteral(TW_SAMPLE_STORE);
        const auto store = [&](const QString& name) {
            const QString path = root_.filePath(name);
            return CopyTree(sample, path) ? path : QString();
        };
        const auto inbox = [](const QString& s) {
            return s + QStringLiteral("/Inbox");
        };

        for (const bool period : {false, true}) {
            const QString p = period ? QStringLiteral(" (period)") : QString();
            const QString unchanged = store(QStringLiteral("unchanged") + p);
            cases_.append({QStringLiteral("unchanged") + p, unchanged, {}, [] { return true; }, period});

            const QString delivered = store(QStringLiteral("delivered") + p);
            cases_.append({QStringLiteral("a mail delivered") + p,
                           delivered,
                           {},
                           [delivered, inbox] {
                               const QString from = FirstFile(inbox(delivered) + QStringLiteral("/cur"));
                               QByteArray mail = ReadAll(from);
                               mail.replace("Subject: ", "Subject: Again: ");
                               QFile file(inbox(delivered) + QStringLiteral("/new/1799999999.M1P1.harbour"));
                               return file.open(QIODevice::WriteOnly) && file.write(mail) == mail.size();
                           },
                           period});

            const QString expunged = store(QStringLiteral("expunged") + p);
            cases_.append(
                {QStringLiteral("a mail expunged") + p,
                 expunged,
                 {},
                 [expunged, inbox] { return QFile::remove(FirstFile(inbox(expunged) + QStringLiteral("/cur"))); },
                 period});

            const QString flagged = store(QStringLiteral("flagged") + p);
            cases_.append({QStringLiteral("a flag changed") + p,
                           flagged,
                           {},
                           [flagged, inbox] {
                               const QString from = FirstFile(inbox(flagged) + QStringLiteral("/cur"));
                               QString to = from;
                               to.replace(QStringLiteral(":2,S"), QStringLiteral(":2,FS"));
                               return to != from && QFile::rename(from, to);
                           },
                           period});

            const QString edited = store(QStringLiteral("edited") + p);
            cases_.append({QStringLiteral("a mail edited, size and time kept") + p,
                           edited,
                           {},
                           [edited, inbox] {
                               return EditInPlace(FirstFile(inbox(edited) + QStringLiteral("/cur")),
                                                  "Subject: ", "Subject:_");
                           },
                           period});

            const QString mbox = store(QStringLiteral("mbox") + p);
            cases_.append(
                {QStringLiteral("an mbox mail edited, size and time kept") + p,
                 mbox,
                 {},
                 [mbox] { return EditInPlace(mbox + QStringLiteral("/Harbour List.mbox"), "Subject: ", "Subject:_"); },
                 period});

            const auto harbour = [](const QString& s) {
                return s + QStringLiteral("/Harbour List.mbox");
            };
            const QString appended = store(QStringLiteral("mbox appended") + p);
            cases_.append(
                {QStringLiteral("an mbox mail appended") + p,
                 appended,
                 {},
                 [appended, harbour] {
                     QByteArray text = ReadAll(harbour(appended));
                     QByteArray mail = text.mid(text.lastIndexOf("\nFrom ") + 1);
                     mail.replace("Subject: ", "Subject: Again: ").replace("Message-ID: <", "Message-ID: <again-");
                     QFile file(harbour(appended));
                     return file.open(QIODevice::Append) && file.write(mail) == mail.size();
                 },
                 period});

            // Thunderbird compacts a folder into a new file that takes the old one's place.
            const QString compacted = store(QStringLiteral("mbox compacted") + p);
            cases_.append({QStringLiteral("an mbox mail expunged, the file compacted") + p,
                           compacted,
                           {},
                           [compacted, harbour] {
                               const QByteArray text = ReadAll(harbour(compacted));
                               const QByteArray rest = text.mid(text.indexOf("\nFrom ") + 1);
                               const QString copy = harbour(compacted) + QStringLiteral(".compact");
                               QFile file(copy);
                               return file.open(QIODevice::WriteOnly) && file.write(rest) == rest.size()
                                      && ::rename(QFile::encodeName(copy).constData(),
                                                  QFile::encodeName(harbour(compacted)).constData())
                                             == 0;
                           },
                           period});

            // A flag Thunderbird writes into the mail's header in place.
            const QString status = store(QStringLiteral("mbox status") + p);
            QVERIFY(Replace(harbour(status), "Message-ID: <winter-berths",
                            "X-Mozilla-Status: 0000\nMessage-ID: <winter-berths"));
            cases_.append({QStringLiteral("an mbox mail's flag changed in place") + p,
                           status,
                           {},
                           [status, harbour] {
                               return EditInPlace(harbour(status), "X-Mozilla-Status: 0000", "X-Mozilla-Status: 0001");
                           },
                           period});

            // A large folder: a few mails changed far apart (read as they come while the stamps
            // are still being taken), then many close together (too many for that), one
            // delivered and one expunged.
            const QString large = store(QStringLiteral("large") + p);
            QVERIFY(AddMails(inbox(large), 1500));
            cases_.append({QStringLiteral("a large folder, mails changed, delivered and expunged") + p,
                           large,
                           {},
                           [large, inbox] {
                               const QString cur = inbox(large) + QStringLiteral("/cur/");
                               const auto name = [&cur](int k) {
                                   return cur + QStringLiteral("1700%1.M%1P1.quay:2,S").arg(k, 6, 10, QLatin1Char('0'));
                               };
                               bool changed = EditInPlace(name(100), "is free", "IS FREE") && Replace(name(150), "free", "taken");
                               for (int k = 400; k < 440 && changed; ++k)
                                   changed = Replace(name(k), "free", "taken");
                               return changed && QFile::remove(name(1100))
                                      && QFile::copy(name(5), inbox(large) + QStringLiteral("/new/1800000000.M1P1.quay"));
                           },
                           period});

            // A large folder of which every other mail is given another date (and so another
            // size): the cache knows the mails in between, and what is left to read is still
            // enough for the count's threads.
            const QString redated = store(QStringLiteral("redated") + p);
            QVERIFY(AddMails(inbox(redated), 2400));
            cases_.append({QStringLiteral("a large folder, every other mail redated") + p,
                           redated,
                           {},
                           [redated, inbox] { return RedateEveryOther(inbox(redated), 2400); },
                           period});

            const QString card = store(QStringLiteral("card") + p);
            cases_.append({QStringLiteral("a card edited, size and time kept") + p,
                           card,
                           {},
                           [card] {
                               return EditInPlace(FirstFile(card + QStringLiteral("/Contacts")), "EMAIL:bjorn",
                                                  "EMAIL:bjorx");
                           },
                           period});

            const QString event = store(QStringLiteral("event") + p);
            cases_.append({QStringLiteral("an event edited, size and time kept") + p,
                           event,
                           {},
                           [event] {
                               return EditInPlace(FirstFile(event + QStringLiteral("/Calendar")), "SUMMARY:D",
                                                  "SUMMARY:X");
                           },
                           period});
        }

        // A suite's database: a row changed, and the file's time put back.
        const QString home = root_.filePath(QStringLiteral("home"));
        const QString thunderbird = home + QStringLiteral("/.thunderbird");
        QVERIFY(CopyTree(QStringLiteral(TW_SUITE_FIXTURES) + QStringLiteral("/thunderbird"), thunderbird));
        QVERIFY(Replace(thunderbird + QStringLiteral("/fx1a2b3c.default/prefs.js"), "@PROFILE@",
                        QFile::encodeName(thunderbird + QStringLiteral("/fx1a2b3c.default"))));
        const QString book = thunderbird + QStringLiteral("/fx1a2b3c.default/abook.sqlite");
        cases_.append({QStringLiteral("a database row changed"),
                       {},
                       home,
                       [book] {
                           struct stat before {};
                           ::stat(QFile::encodeName(book).constData(), &before);
                           sqlite3* db = nullptr;
                           bool ok =
                               sqlite3_open(QFile::encodeName(book).constData(), &db) == SQLITE_OK
                               && sqlite3_exec(db,
                                               "UPDATE properties SET value = replace(value, 'Countess', 'Duchess')"
                                               " WHERE name = '_vCard'",
                                               nullptr, nullptr, nullptr)
                                      == SQLITE_OK
                               && sqlite3_changes(db) > 0;
                           sqlite3_close(db);
                           const struct utimbuf times {
                               before.st_atime, before.st_mtime
                           };
                           return ok && ::utime(QFile::encodeName(book).constData(), &times) == 0;
                       },
                       false});

        // An Outlook file replaced by a copy of another: the same folders, other messages.
        const QString pstData = QStringLiteral(TW_PST_TESTDATA);
        const QString pst = root_.filePath(QStringLiteral("outlook.ost"));
        if (QFile::exists(pstData + QStringLiteral("/pstextractortest@outlook.com.ost"))) {
            QVERIFY(QFile::copy(pstData + QStringLiteral("/pstextractortest@outlook.com.ost"), pst));
            cases_.append(
                {QStringLiteral("an Outlook file replaced by a copy"),
                 pst,
                 {},
                 [pst, pstData] {
                     const QString copy = pst + QStringLiteral(".new");
                     return QFile::copy(pstData + QStringLiteral("/pstextractortestpdf@outlook.com.ost"), copy)
                            && ::rename(QFile::encodeName(copy).constData(), QFile::encodeName(pst).constData()) == 0;
                 },
                 false});
        }

        for (const Case& c : cases_)
            Backdate(c.store.isEmpty() ? c.home : c.store);
        // What changed less than two seconds ago is not kept, so that the test sees the stamps.
        QThread::sleep(3);

        // Per case: an export that fills the cache, and one that uses it; then, after the
        // change, one with the cache and one without. The cases' runs go side by side.
        for (const Case& c : cases_)
            QVERIFY2(Prepare(c), qPrintable(c.name));
        QVERIFY(ExportAll(QStringLiteral("first"), true));
        QVERIFY(ExportAll(QStringLiteral("again"), true));
        for (const Case& c : cases_)
            QVERIFY2(c.change(), qPrintable(c.name));
        QThread::sleep(3);
        QVERIFY(ExportAll(QStringLiteral("changed"), true));
        QVERIFY(ExportAll(QStringLiteral("uncached"), false));
    }

    void sameFileAsWithoutCache_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < cases_.size(); ++i)
            QTest::newRow(qPrintable(cases_[i].name)) << i;
    }

    // The export of the unchanged store from the cache is the first one, and after the change
    // the export with the cache is the one without it.
    void sameFileAsWithoutCache()
    {
        QFETCH(int, index);
        const Case& c = cases_[index];
        const QByteArray first = ReadAll(Output(c, QStringLiteral("first")));
        QVERIFY(first.size() > 810);
        QCOMPARE(ReadAll(Output(c, QStringLiteral("again"))), first);
        const QByteArray uncached = ReadAll(Output(c, QStringLiteral("uncached")));
        QVERIFY(uncached.size() > 810);
        QCOMPARE(ReadAll(Output(c, QStringLiteral("changed"))), uncached);
    }

    // The cache is the user's private mail: files only the user may read (the index and the data
    // file it names), in a folder of the user's, and no larger than about the export file.
    void cacheIsPrivateAndBounded()
    {
        const Case& c = cases_.first();
        const QDir folder(CacheFolder(c));
        const QStringList files = folder.entryList({QStringLiteral("*.cache")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        const QStringList data = folder.entryList({files.first() + QStringLiteral(".*")}, QDir::Files);
        QCOMPARE(data.size(), 1);
        qint64 size = 0;
        for (const QString& name : {files.first(), data.first()}) {
            const QFileInfo cache(folder.filePath(name));
            QCOMPARE(cache.permissions()
                         & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                            | QFileDevice::WriteOther),
                     QFileDevice::Permissions());
            size += cache.size();
        }
        QVERIFY(size < 2 * QFileInfo(Output(c, QStringLiteral("first"))).size());
        // Nothing of the runs is left beside them.
        QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    // A mail written from the cache still has its attachments beside the export file: one
    // removed since is saved again from the mail.
    void removedAttachmentIsSavedAgain()
    {
        const Case& c = cases_.first();
        const Run filled = ExportRun(c, QStringLiteral("attachments"), true);
        QVERIFY2(filled.exitCode == 0, filled.errors.constData());
        QCOMPARE(ExportRun(c, QStringLiteral("attachments"), true).exitCode, 0);
        const QDir out(Dir(c, QStringLiteral("attachments")));
        const QStringList saved = out.entryList({QStringLiteral("Cache_*")}, QDir::Files, QDir::Name);
        QVERIFY2(!saved.isEmpty(), qPrintable(out.entryList(QDir::Files).join(QLatin1Char(' '))));
        const QByteArray content = ReadAll(out.filePath(saved.first()));
        QVERIFY(QFile::remove(out.filePath(saved.first())));
        QCOMPARE(ExportRun(c, QStringLiteral("attachments"), true).exitCode, 0);
        QCOMPARE(ReadAll(out.filePath(saved.first())), content);
        QCOMPARE(out.entryList({QStringLiteral("Cache_*")}, QDir::Files, QDir::Name), saved);
        QCOMPARE(ReadAll(Output(c, QStringLiteral("attachments"))), ReadAll(Output(c, QStringLiteral("first"))));
    }

    void unusableCacheIsMadeAnew_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("damaged") << QByteArray("TWCACHE\n\x01\0\0\0garbage", 20);
        QTest::newRow("another version") << QByteArray("TWCACHE\n\x63\0\0\0\0\0\0\0", 16);
        QTest::newRow("not one") << QByteArray("hello");
    }

    // A cache that cannot be used is a note, not an error: the export completes, the file is the
    // one without a cache, and the cache is made anew.
    void unusableCacheIsMadeAnew()
    {
        QFETCH(QByteArray, content);
        const Case& c = cases_.first();
        const QDir folder(CacheFolder(c));
        const QString path = folder.filePath(folder.entryList({QStringLiteral("*.cache")}, QDir::Files).first());
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(content), content.size());
        }
        const Run run = ExportRun(c, QStringLiteral("damaged"), true);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.errors.contains("tidewell: note: The item cache"), run.errors.constData());
        QCOMPARE(ReadAll(Output(c, QStringLiteral("damaged"))), ReadAll(Output(c, QStringLiteral("first"))));
        QVERIFY(QFileInfo(path).size() > content.size());
        // ... and used again without a word.
        const Run again = ExportRun(c, QStringLiteral("damaged"), true);
        QCOMPARE(again.exitCode, 0);
        QVERIFY2(!again.errors.contains("note:"), again.errors.constData());
        QCOMPARE(ReadAll(Output(c, QStringLiteral("damaged"))), ReadAll(Output(c, QStringLiteral("first"))));
    }

    // The program killed while it appends to the cache's data file leaves the cache as it was:
    // the index still names what it named, and the next run gives the file of a run without a
    // cache, with no word of the cache, and leaves no more than about the export file's size.
    void killedRunLeavesTheCache()
    {
        const QString store = root_.filePath(QStringLiteral("killed"));
        QVERIFY(CopyTree(QStringLiteral(TW_SAMPLE_STORE), store));
        QVERIFY(AddMails(store + QStringLiteral("/Inbox"), 3000, 8000));
        Backdate(store);
        QThread::sleep(3);
        const Case c{QStringLiteral("killed"), store, {}, [] { return true; }, false};
        QVERIFY(Prepare(c));
        const Run first = ExportRun(c, QStringLiteral("first"), true);
        QVERIFY2(first.exitCode == 0, first.errors.constData());
        const QString data = DataFile(c);
        QVERIFY(!data.isEmpty());
        const QString index = data.left(data.lastIndexOf(QLatin1Char('.')));
        const QByteArray indexBefore = ReadAll(index);
        const qint64 valid = QFileInfo(data).size();

        // Every mail with another stamp: the run appends an entry for each.
        QDirIterator mails(store + QStringLiteral("/Inbox/cur"), QDir::Files);
        const struct utimbuf other {
            1738368000, 1738368000
        };  // 2025-02-01
        while (mails.hasNext())
            QVERIFY(::utime(QFile::encodeName(mails.next()).constData(), &other) == 0);
        QThread::sleep(3);  // what changed less than two seconds ago is not kept
        QProcess program;
        program.setProcessEnvironment(Environment(c));
        program.start(QStringLiteral(TW_TIDEWELL_BIN), ExportArguments(c, QStringLiteral("killed"), true));
        QVERIFY(program.waitForStarted(10000));
        QElapsedTimer waited;
        waited.start();
        bool killed = false;
        while (!killed && program.state() == QProcess::Running && waited.elapsed() < 30000) {
            if (QFileInfo(data).size() > valid + (1 << 20))
                killed = ::kill(static_cast<pid_t>(program.processId()), SIGKILL) == 0;
            else
                QThread::usleep(500);
        }
        QVERIFY(program.waitForFinished(10000));
        QVERIFY2(killed, "the run ended before it appended a megabyte");
        QCOMPARE(ReadAll(index), indexBefore);
        QVERIFY(QFileInfo(data).size() > valid);

        const Run again = ExportRun(c, QStringLiteral("again"), true);
        QVERIFY2(again.exitCode == 0, again.errors.constData());
        QVERIFY2(!again.errors.contains("note:"), again.errors.constData());
        const Run uncached = ExportRun(c, QStringLiteral("uncached"), false);
        QVERIFY2(uncached.exitCode == 0, uncached.errors.constData());
        QCOMPARE(ReadAll(Output(c, QStringLiteral("again"))), ReadAll(Output(c, QStringLiteral("uncached"))));
        const QString now = DataFile(c);
        QVERIFY(!now.isEmpty());
        QVERIFY(QFileInfo(now).size() + QFileInfo(index).size()
                < QFileInfo(Output(c, QStringLiteral("again"))).size() * 11 / 10);
    }

    void damagedEntryIsReadFromTheStore_data()
    {
        QTest::addColumn<qint64>("length");
        QTest::newRow("past its end") << qint64(-1);
        QTest::newRow("a gigabyte") << qint64(0x40000000);
        QTest::newRow("past 2 GB") << qint64(0x7FFFFFF0);
        QTest::newRow("near 4 GB") << qint64(0xFFFFFFF0);
    }

    // An entry whose length field is damaged is not trusted: its item is read from the store,
    // the file is the one without a cache, and the damage is a note.
    void damagedEntryIsReadFromTheStore()
    {
        QFETCH(qint64, length);
        const Case& c = cases_.first();
        QCOMPARE(ExportRun(c, QStringLiteral("entry"), true).exitCode, 0);
        const QString path = DataFile(c);
        QVERIFY(!path.isEmpty());
        QByteArray cache = ReadAll(path);
        // The first entry follows the data file's magic and version: its length, then its digest.
        constexpr qint64 at = 12;
        QVERIFY(cache.size() > at + 24);
        const quint32 real = qFromLittleEndian<quint32>(cache.constData() + at);
        QVERIFY(real > 4 && at + 20 + real <= cache.size());
        const auto value = static_cast<quint32>(length >= 0 ? length : real + 4);
        qToLittleEndian(value, cache.data() + at);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(cache), cache.size());
        }
        const Run run = ExportRun(c, QStringLiteral("entry"), true);
        QVERIFY2(run.exitCode == 0, run.errors.constData());
        QVERIFY2(run.errors.contains("tidewell: note: The item cache"), run.errors.constData());
        QVERIFY2(run.errors.contains("damaged"), run.errors.constData());
        QCOMPARE(ReadAll(Output(c, QStringLiteral("entry"))), ReadAll(Output(c, QStringLiteral("first"))));
    }

private:
    // The data file beside the case's index; empty when there is not exactly one.
    QString DataFile(const Case& c) const
    {
        const QDir folder(CacheFolder(c));
        const QStringList data = folder.entryList({QStringLiteral("*.cache.*")}, QDir::Files);
        return data.size() == 1 ? folder.filePath(data.first()) : QString();
    }

    QString Dir(const Case& c, const QString& what) const
    {
        return root_.filePath(QStringLiteral("run/") + c.name + QLatin1Char('/') + what);
    }
    QString Output(const Case& c, const QString& run) const { return Dir(c, run) + QStringLiteral("/Cache.twf"); }
    QString CacheFolder(const Case& c) const
    {
        return Dir(c, QStringLiteral("xdg-cache")) + QStringLiteral("/tidewell");
    }

    QProcessEnvironment Environment(const Case& c) const
    {
        QProcessEnvironment env = Unattended(Dir(c, QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), Dir(c, QStringLiteral("xdg-cache")));
        if (c.store.isEmpty()) {
            env.remove(QStringLiteral("TIDEWELL_STORES"));
            env.insert(QStringLiteral("HOME"), c.home);
        } else {
            env.insert(QStringLiteral("TIDEWELL_STORES"), c.store);
        }
        return env;
    }

    // A profile with every listed folder checked; the export file's folder is set per run.
    bool Prepare(const Case& c)
    {
        if (!QDir().mkpath(Dir(c, QStringLiteral("config"))))
            return false;
        const Run list = RunWith(Environment(c), {QStringLiteral("--list")});
        if (list.exitCode != 0)
            return false;
        QStringList rows{QStringLiteral("Profiles|Cache|"),
                         QStringLiteral("Profile_Cache|Att|1"),
                         QStringLiteral("Profile_Cache|AttSize|50"),
                         QStringLiteral("Profile_Cache|OutputName|Cache"),
                         QStringLiteral("Profile_Cache|CheckDate|")
                             + (c.period ? QStringLiteral("1") : QStringLiteral("0")),
                         QStringLiteral("Profile_Cache|Periods|13"),
                         QStringLiteral("Profile_Cache|PeriodType|months")};
        for (const QByteArray& line : list.output.split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() != 3)
                continue;
            const QString path = QString::fromUtf8(fields[2]);
            rows << QStringLiteral("Profile_Cache|") + path + QStringLiteral("|True")
                 << QStringLiteral("Profile_Cache|") + path + QStringLiteral("_ITEMTYPE|")
                        + QString::fromUtf8(fields[0]).toUpper();
        }
        return WriteProfileRows(Dir(c, QStringLiteral("config")) + QStringLiteral("/settings.db"), rows);
    }

    // Points the profile at the run's own folder and gives the arguments of its export.
    QStringList ExportArguments(const Case& c, const QString& run, bool cache)
    {
        // Every run writes into a folder of its own, its attachments beside it: the folder is the
        // profile's, so each run points the profile there first.
        QDir().mkpath(Dir(c, run));
        sqlite3* db = nullptr;
        const QByteArray config = QFile::encodeName(Dir(c, QStringLiteral("config")) + QStringLiteral("/settings.db"));
        if (sqlite3_open(config.constData(), &db) == SQLITE_OK) {
            const QByteArray path = (Dir(c, run) + QLatin1Char('/')).toUtf8();
            sqlite3_stmt* set = nullptr;
            sqlite3_prepare_v2(db,
                               "INSERT INTO settings (section, section_folded, key, key_folded, value)"
                               " VALUES ('Profile_Cache', 'profile_cache', 'SyncPath', 'syncpath', ?1)"
                               " ON CONFLICT (section_folded, key_folded) DO UPDATE SET value = ?1",
                               -1, &set, nullptr);
            sqlite3_bind_text(set, 1, path.constData(), path.size(), SQLITE_TRANSIENT);
            sqlite3_step(set);
            sqlite3_finalize(set);
        }
        sqlite3_close(db);
        QStringList arguments{QStringLiteral("/export"), QStringLiteral("/profile=Cache"), QStringLiteral("/close")};
        if (!cache)
            arguments.prepend(QStringLiteral("--no-cache"));
        return arguments;
    }

    Run ExportRun(const Case& c, const QString& run, bool cache)
    {
        return RunWith(Environment(c), ExportArguments(c, run, cache));
    }

    // The run of every case at once; each must write its file (an Outlook file replaced by
    // another lacks a folder: a warning).
    bool ExportAll(const QString& run, bool cache)
    {
        std::vector<std::unique_ptr<QProcess>> programs;
        for (const Case& c : cases_) {
            auto& program = programs.emplace_back(std::make_unique<QProcess>());
            program->setProcessEnvironment(Environment(c));
            program->start(QStringLiteral(TW_TIDEWELL_BIN), ExportArguments(c, run, cache));
        }
        bool all = true;
        for (size_t i = 0; i < programs.size(); ++i) {
            QProcess& program = *programs[i];
            const bool ended = program.waitForFinished(120000);
            if (!ended)
                program.kill();
            const bool done = ended && program.exitStatus() == QProcess::NormalExit
                              && (program.exitCode() == 0 || program.exitCode() == 3);
            if (!done)
                qWarning("%s, %s: %s", qPrintable(cases_[static_cast<qsizetype>(i)].name), qPrintable(run),
                         program.readAllStandardError().constData());
            all = all && done;
        }
        return all;
    }

    QTemporaryDir root_;
    QList<Case> cases_;
};

QTEST_GUILESS_MAIN(TestE2ECache)
#include "tst_e2e_cache.moc"
