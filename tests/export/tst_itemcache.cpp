#include "export/ItemCache.h"
#include "support/Watchdog.h"
#include "tests/export/RunFixture.h"

#include <QLibrary>
#include <QtTest>
#include <optional>

using namespace tw;
using namespace tw::test;

namespace {

constexpr int kMails = 40;

// Which mails are edited, and how often: an edited mail has another stamp and subject (of the
// edition 9, one long enough that its entries are written out as they come).
using Edits = QMap<int, int>;
constexpr int kLong = 9;

struct Outcome {
    bool done = false;
    QByteArray contents;
    int reads = 0;  // items read from the source, not written from the cache
    QStringList notes;
};

// One export of an inbox of kMails mails, with the cache in `folder` (none: without a cache).
Outcome Export(const QString& folder, const Edits& edits, const std::function<void(RunFixture&)>& tweak = {})
{
    RunFixture run;
    if (!folder.isEmpty())
        run.cache = {true, folder, QByteArrayLiteral("fingerprint")};
    MemoryFolder& inbox = run.Folder("Inbox", ItemKind::Mail);
    AddMails(inbox, kMails);
    for (int i = 1; i <= kMails; ++i) {
        const int edition = edits.value(i);
        inbox.Item(i).stamp = "mail " + QByteArray::number(i) + '/' + QByteArray::number(edition);
        if (edition > 0)
            inbox.Item(i).Set(Prop::Subject, QStringLiteral("edited %1 %2").arg(i).arg(edition)
                                                 + QString(edition == kLong ? 30000 : 0, u'x'));
    }
    if (tweak)
        tweak(run);
    Outcome outcome;
    outcome.done = run.Run();
    outcome.contents = run.fx.Contents();
    outcome.reads = run.writers.calls;
    outcome.notes = run.summary.notes;
    return outcome;
}

QStringList DataFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.cache.*")}, QDir::Files | QDir::Hidden, QDir::Name);
}

QString DataFile(const QString& folder)
{
    const QStringList files = DataFiles(folder);
    return files.size() == 1 ? QDir(folder).filePath(files.first()) : QString();
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool AppendTo(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
}

}  // namespace

class TestItemCache : public QObject {
    Q_OBJECT

private slots:
    void init() { watchdog_.emplace(); }
    void cleanup() { watchdog_.reset(); }

    // A run in the window loads more of the KDE libraries than one without, and a run loads the
    // winmail reader only at the first winmail.dat: the fingerprint stays what it was, so that
    // neither throws the other's cache away.
    void fingerprintIgnoresLibrariesLoadedLater()
    {
        const QByteArray before = ItemCacheFingerprint(true);
        QLibrary tnef(QStringLiteral("KF5Tnef"), 5);
        QVERIFY2(tnef.load(), qPrintable(tnef.errorString()));
        QCOMPARE(ItemCacheFingerprint(true), before);
        QVERIFY(ItemCacheFingerprint(false) != before);
    }

    // A run that changed one item adds its entry to the data file and leaves the bytes of the
    // earlier runs as they were; the file is the one written without a cache.
    void changedItemIsAppended()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(Export(dir.path(), {}).done);
        const QString data = DataFile(dir.path());
        QVERIFY(!data.isEmpty());
        const QByteArray before = ReadAll(data);

        const Edits edits{{7, 1}};
        const Outcome again = Export(dir.path(), edits);
        QVERIFY(again.done);
        QCOMPARE(again.reads, 1);
        QCOMPARE(again.contents, Export({}, edits).contents);
        QCOMPARE(DataFile(dir.path()), data);
        const QByteArray after = ReadAll(data);
        QVERIFY(after.size() > before.size());
        QVERIFY(after.startsWith(before));
        QVERIFY(after.size() - before.size() < before.size() / 10);
        // ... and the next run finds it.
        QCOMPARE(Export(dir.path(), edits).reads, 0);
    }

    void unfinishedRunLeavesTheCache_data()
    {
        QTest::addColumn<int>("failAt");
        QTest::addColumn<QByteArray>("garbage");
        // The run fails at its writer after it put new entries.
        QTest::newRow("a run that fails") << 15 << QByteArray();
        // What a run killed while appending leaves past the valid length: bytes, or a whole entry
        // as the first run wrote it.
        QTest::newRow("bytes past the valid length") << 0 << QByteArray(300, '\x5a');
        QTest::newRow("an entry past the valid length") << 0 << QByteArray("entry");
    }

    // A run that did not complete leaves the cache as it was: the next run gives the same file
    // as without a cache, reads only what changed since, and cuts off what was left past the
    // valid length.
    void unfinishedRunLeavesTheCache()
    {
        QFETCH(int, failAt);
        QFETCH(QByteArray, garbage);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(Export(dir.path(), {}).done);
        const QString data = DataFile(dir.path());
        const QByteArray valid = ReadAll(data);
        QVERIFY(valid.size() > 100);
        const QByteArray index = ReadAll(dir.filePath(QDir(dir.path()).entryList({QStringLiteral("*.cache")}).value(0)));

        Edits edits;
        for (int i = 1; i <= 20; ++i)
            edits[i] = kLong;
        if (failAt > 0) {
            const Outcome failed = Export(dir.path(), edits, [&](RunFixture& run) { run.writers.failAt = failAt; });
            QVERIFY(!failed.done);
            QVERIFY(ReadAll(data).size() > valid.size());  // it had appended
        } else {
            // An entry of the first run, as if put again: its digest is one the index names.
            QVERIFY(AppendTo(data, garbage == "entry" ? valid.mid(12, 64) : garbage));
        }
        QCOMPARE(ReadAll(dir.filePath(QDir(dir.path()).entryList({QStringLiteral("*.cache")}).value(0))), index);

        edits.clear();
        edits[3] = 2;
        const Outcome next = Export(dir.path(), edits);
        QVERIFY(next.done);
        QCOMPARE(next.reads, 1);
        QVERIFY2(next.notes.isEmpty(), qPrintable(next.notes.join(u'\n')));
        QCOMPARE(next.contents, Export({}, edits).contents);
        const QByteArray after = ReadAll(data);
        QVERIFY(after.startsWith(valid));
        QVERIFY(after.size() - valid.size() < 100);
        QCOMPARE(Export(dir.path(), edits).reads, 0);
    }

    void unusableDataFileIsMadeAnew_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("missing") << QStringLiteral("missing");
        QTest::newRow("shorter than the index says") << QStringLiteral("shorter");
        QTest::newRow("not a data file") << QStringLiteral("foreign");
    }

    // An index whose data file is gone, cut short or not one is a note: every item is read, the
    // file is the one without a cache, and the cache made anew serves the next run without one.
    void unusableDataFileIsMadeAnew()
    {
        QFETCH(QString, damage);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(Export(dir.path(), {}).done);
        const QString data = DataFile(dir.path());
        QVERIFY(!data.isEmpty());
        if (damage == QLatin1String("missing"))
            QVERIFY(QFile::remove(data));
        else if (damage == QLatin1String("shorter"))
            QVERIFY(QFile::resize(data, QFileInfo(data).size() - 10));
        else {
            QFile file(data);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QCOMPARE(file.write("NOTADATA"), qint64(8));
        }
        const Edits edits{{5, 1}};
        const Outcome run = Export(dir.path(), edits);
        QVERIFY(run.done);
        QCOMPARE(run.reads, kMails);
        QVERIFY2(run.notes.join(u'\n').contains(QStringLiteral("is not used")), qPrintable(run.notes.join(u'\n')));
        QCOMPARE(run.contents, Export({}, edits).contents);
        QCOMPARE(DataFiles(dir.path()).size(), 1);

        const Outcome again = Export(dir.path(), edits);
        QCOMPARE(again.reads, 0);
        QVERIFY2(again.notes.isEmpty(), qPrintable(again.notes.join(u'\n')));
        QCOMPARE(again.contents, run.contents);
    }

    // Runs that each change a few items add dead entries until they pass a twentieth of the
    // live ones; then the live ones go into a new data file, which replaces the old one. The
    // cache stays about the size of what it holds, and every run gives the file of one without.
    void deadEntriesAreCompactedAway()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(Export(dir.path(), {}).done);
        const QString first = DataFile(dir.path());
        const qint64 whole = QFileInfo(first).size();
        Edits edits;
        QStringList names{first};
        for (int run = 1; run <= 6; ++run) {
            edits[run] = 1;  // one item of forty more each time: dead bytes grow by about 2.5%
            const Outcome outcome = Export(dir.path(), edits);
            QVERIFY(outcome.done);
            QCOMPARE(outcome.reads, 1);
            QCOMPARE(outcome.contents, Export({}, edits).contents);
            const QString data = DataFile(dir.path());
            QVERIFY2(!data.isEmpty(), qPrintable(DataFiles(dir.path()).join(u' ')));
            QVERIFY2(QFileInfo(data).size() <= whole * 11 / 10, qPrintable(QString::number(run)));
            if (names.last() != data)
                names << data;
        }
        // Appended twice, replaced at the third dead entry, then appended again.
        QCOMPARE(names.size(), 3);
        QCOMPARE(Export(dir.path(), edits).reads, 0);
    }

    // "Clear cache" takes the data file with its index, and leaves what is not the cache's.
    void clearingRemovesTheDataFileToo()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(Export(dir.path(), {}).done);
        QVERIFY(!DataFile(dir.path()).isEmpty());
        QVERIFY(AppendTo(dir.filePath(QStringLiteral("notes.txt")), "mine"));
        QVERIFY(ClearItemCache(dir.path()));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("notes.txt")});
    }

private:
    std::optional<Watchdog> watchdog_;
};

QTEST_GUILESS_MAIN(TestItemCache)
#include "tst_itemcache.moc"
