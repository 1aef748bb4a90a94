/*
 * Runs the twfdump program as a separate process on export files and checks its exit code, JSON
 * output and error text. The writer behind ExportFixture produces a real sample file, which is
 * then dumped as it stands, or damaged or cut short and written back to the same path. Damage is
 * placed by absolute byte offset, so the tests depend on the exact layout WriteSample gives: a
 * longer folder key or one more field would shift the numbers. Exit code 0 means success, 1 a file
 * that cannot be read and 2 wrong usage.
 */
#include "format/Encodings.h"
#include "tests/export/ExportFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtEndian>
#include <QtTest>
#include <functional>

using namespace tw;
using test::ExportFixture;

namespace {

struct Dump {
    int exitCode = -1;
    QByteArray out;
    QString err;
};

// A tool that does not start or runs past 60 seconds gives the default Dump with -1, a code no
// test here expects. A crash gives -2, because the exit code of a crashed process has no meaning
// in QProcess. Standard output stays raw bytes, so the version test can compare it up to the line
// end.
Dump RunTwfdump(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral(TWFDUMP_PATH), args);
    Dump dump;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return dump;
    }
    dump.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    dump.out = process.readAllStandardOutput();
    dump.err = QString::fromUtf8(process.readAllStandardError());
    return dump;
}

void NoteRecord(QIODevice& file, const QString& subject, const QDateTime& created, const QString& body)
{
    WriteByte(file, 5);
    WriteByte(file, 3);
    LongText(file, subject);
    DateText(file, created);
    BodyText(file, body);
}

// Three folders: notes with two records and an empty one, tasks whose block stayed empty, and
// journal entries whose folder was gone in the second pass (block offset 0).
QByteArray WriteSample(ExportFixture& fx)
{
    ExportFile& f = fx.file;
    // QVERIFY leaves the enclosing function with a bare return, which a function returning
    // QByteArray cannot contain, so the steps sit in a void lambda. A failed step ends just the
    // lambda; the caller has to ask QTest::currentTestFailed().
    [&] {
        QVERIFY(f.OpenExportFile());
        QVERIFY(f.WriteFolderCountPlaceholder());
        QVERIFY(f.WriteFolderEntry(QStringLiteral("\\Personal\\Notes"), ItemKind::Note, 3));
        QVERIFY(f.WriteFolderEntry(QStringLiteral("\\Personal\\Tasks"), ItemKind::Task, 4));
        QVERIFY(f.WriteFolderEntry(QStringLiteral("\\Personal\\Journal"), ItemKind::Journal, 1));
        QVERIFY(f.PatchFolderCount(3));
        // PatchBlockOffset stores the current write position, so it must run right before the
        // folder's records; here that is 887, the end of the directory.
        QVERIFY(f.PatchBlockOffset(QStringLiteral("\\Personal\\Notes")));
        NoteRecord(f.Writer().Device(), QStringLiteral("Café €5"), QDateTime(QDate(2024, 2, 1), QTime(8, 15)),
                   QStringLiteral("Line one\r\nLine two"));
        // Outlook uses 1 January 4501 for "no date"; the dump is expected to show it as an empty
        // text.
        NoteRecord(f.Writer().Device(), QString(), QDateTime(QDate(4501, 1, 1), QTime(0, 0)), QString());
        WriteByte(f.Writer().Device(), 5);
        WriteByte(f.Writer().Device(), 0);
        // No record follows, so this block starts where the file ends and its offset equals the
        // file size.
        QVERIFY(f.PatchBlockOffset(QStringLiteral("\\Personal\\Tasks")));
        QVERIFY(f.CloseExportFile());
    }();
    return fx.Contents();
}

void Put32(QByteArray& bytes, int offset, int32_t value)
{
    qToLittleEndian<int32_t>(value, bytes.data() + offset);
}

void Rewrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

using Edit = std::function<void(QByteArray&)>;

}  // namespace

// Lets a std::function travel through a QTest data column. The macro specialises a Qt template, so
// it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Edit)

class TestTwfdump : public QObject {
    Q_OBJECT

private slots:
    void readsBackWhatTheWriterWrote();
    void emptyExport();
    void rejectsBrokenFiles_data();
    void rejectsBrokenFiles();
    void rejectsEveryTruncation();
    void missingFileAndUsage();
    void helpAndVersion();
};

void TestTwfdump::readsBackWhatTheWriterWrote()
{
    ExportFixture fx;
    const QByteArray bytes = WriteSample(fx);
    QVERIFY(!QTest::currentTestFailed());

    const Dump dump = RunTwfdump({fx.Path()});
    QCOMPARE(dump.exitCode, 0);
    QVERIFY2(dump.err.isEmpty(), qPrintable(dump.err));
    const QJsonObject json = QJsonDocument::fromJson(dump.out).object();

    const QJsonObject header = json[QStringLiteral("header")].toObject();
    QCOMPARE(header[QStringLiteral("magic")].toString(), QStringLiteral("TWv1.0.0"));
    QCOMPARE(header[QStringLiteral("title")].toString(), QStringLiteral("Tidewell file PRO").leftJustified(48));
    QCOMPARE(header[QStringLiteral("date")].toString(), QStringLiteral("20240305"));
    QCOMPARE(header[QStringLiteral("reserved")].toString(), QString(16, QLatin1Char(' ')));

    const QJsonArray tables = json[QStringLiteral("fieldTables")].toArray();
    QCOMPARE(tables.size(), 6);
    QCOMPARE(tables[1].toObject()[QStringLiteral("kind")].toString(), QStringLiteral("note"));
    QCOMPARE(tables[1].toObject()[QStringLiteral("offset")].toInt(), 134);
    QCOMPARE(tables[3].toObject()[QStringLiteral("labels")].toArray().size(), 30);
    QCOMPARE(tables[5].toObject()[QStringLiteral("headCount")].toInt(), 4);

    QCOMPARE(json[QStringLiteral("folderCount")].toInt(), 3);
    const QJsonArray folders = json[QStringLiteral("folders")].toArray();
    QCOMPARE(folders.size(), 3);
    const QJsonObject notes = folders[0].toObject();
    QCOMPARE(notes[QStringLiteral("key")].toString(), QStringLiteral("\\Personal\\Notes"));
    QCOMPARE(notes[QStringLiteral("kind")].toString(), QStringLiteral("note"));
    QCOMPARE(notes[QStringLiteral("count")].toInt(), 3);
    // An entry takes 10 bytes besides its key: 1 before the text, 5 between text and block offset,
    // and 4 for the offset itself. With keys of 15, 15 and 17 characters the directory runs from
    // 810 to 887.
    const int notesBlock = 810 + 3 * 10 + 15 + 15 + 17;  // 887
    QCOMPARE(notes[QStringLiteral("blockOffset")].toInt(), notesBlock);
    const QJsonArray records = notes[QStringLiteral("records")].toArray();
    QCOMPARE(records.size(), 3);
    const QJsonObject first = records[0].toObject();
    QCOMPARE(first[QStringLiteral("offset")].toInt(), notesBlock);
    QCOMPARE(first[QStringLiteral("kind")].toString(), QStringLiteral("note"));
    const QJsonObject fields = first[QStringLiteral("fields")].toObject();
    QCOMPARE(fields[QStringLiteral("Subject")].toString(), QStringLiteral("Café €5"));
    QCOMPARE(fields[QStringLiteral("Created on")].toString(), QStringLiteral("01/02/2024 08:15"));
    QCOMPARE(fields[QStringLiteral("Body")].toString(), QStringLiteral("Line one\r\nLine two"));
    QCOMPARE(records[1].toObject()[QStringLiteral("fields")].toObject()[QStringLiteral("Created on")].toString(),
             QString());
    QCOMPARE(records[2].toObject()[QStringLiteral("fieldCount")].toInt(), 0);
    QVERIFY(records[2].toObject()[QStringLiteral("fields")].toObject().isEmpty());

    const QJsonObject tasks = folders[1].toObject();
    QCOMPARE(tasks[QStringLiteral("blockOffset")].toInt(), bytes.size());
    QVERIFY(tasks[QStringLiteral("records")].toArray().isEmpty());
    const QJsonObject journal = folders[2].toObject();
    // This folder's offset was not patched. A 0 is accepted as "no block", although it is smaller
    // than the offsets of the folders before it.
    QCOMPARE(journal[QStringLiteral("blockOffset")].toInt(), 0);
    QCOMPARE(journal[QStringLiteral("kind")].toString(), QStringLiteral("journal"));
}

void TestTwfdump::emptyExport()
{
    ExportFixture fx;
    QVERIFY(fx.WriteEmptyExport());
    const Dump dump = RunTwfdump({fx.Path()});
    QCOMPARE(dump.exitCode, 0);
    const QJsonObject json = QJsonDocument::fromJson(dump.out).object();
    QCOMPARE(json[QStringLiteral("folderCount")].toInt(), 0);
    QVERIFY(json[QStringLiteral("folders")].toArray().isEmpty());
}

// The expected offset is where the damaged structure starts, which is often not the changed byte:
// a bad block offset at 831 is reported at its entry, 810. In the row for a second entry, the key
// text starts at 836, so its last five letters, "Tasks", begin at 846 and become "Notes".
void TestTwfdump::rejectsBrokenFiles_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("what");

    // The sample: entries at 810, 835 and 860 (block offsets 21 bytes in), the notes block at
    // 887, its first record's subject length at 889.
    auto row = [](const char* name, Edit edit, const char* where, const char* what) {
        // The Edit parameter turns the lambda into a std::function first; streaming the bare
        // lambda would not match the type of the "edit" column.
        QTest::newRow(name) << edit << QString::fromLatin1(where) << QString::fromLatin1(what);
    };
    row("magic", [](QByteArray& b) { b[2] = 'X'; }, "at offset 0:", "not an export file");
    row("table kind", [](QByteArray& b) { b[134] = 9; }, "at offset 134:", "unknown kind 9");
    row("head count", [](QByteArray& b) { b[160] = 0; }, "at offset 160:", "head count 0");
    row("negative folder count", [](QByteArray& b) { Put32(b, 806, -1); }, "at offset 806:", "negative");
    // One past the size is the smallest bad value, since an offset equal to the size is what the
    // empty tasks block has in the intact sample.
    row("block beyond the end", [](QByteArray& b) { Put32(b, 831, b.size() + 1); }, "at offset 810:",
        "beyond the end of the file");
    row("gap before the first block", [](QByteArray& b) { Put32(b, 831, 888); }, "at offset 810:",
        "instead of right after the directory at 887");
    // 856 is the tasks entry's offset field, 835 + 21. The value 886 lies one byte before the
    // notes block at 887.
    row("blocks out of order", [](QByteArray& b) { Put32(b, 856, 886); }, "at offset 835:", "before the block");
    row("field count", [](QByteArray& b) { b[888] = 2; }, "at offset 887:", "2 fields where its table has 3");
    row("record kind", [](QByteArray& b) { b[887] = 7; }, "at offset 887:", "no field table");
    // The length is two bytes, low byte first: 00 80 reads as -32768 in a signed 16-bit number.
    row("negative text length", [](QByteArray& b) { b[889] = 0; b[890] = char(0x80); }, "at offset 889:",
        "negative length");
    // With the tasks block moved to 891, the notes block ends right after the two length bytes at
    // 889 and 890, so the subject's text would run into the next block.
    row("record past the next block", [](QByteArray& b) { Put32(b, 856, 891); }, "at offset 891:",
        "the next block begins at offset 891");
    // Folders whose names differ only in case are two folders; the same key twice is not.
    row("second entry of a folder", [](QByteArray& b) { b.replace(846, 5, "Notes"); }, "at offset 835:",
        "the folder \\Personal\\Notes has a second entry");
    row("bytes after a directory without blocks",
        [](QByteArray& b) {
            // Cutting at 810 keeps the folder count at 806 to 809. Setting that count to 0 makes
            // the directory end at 810, which leaves the four letters unclaimed.
            b = b.left(810) + "junk";
            Put32(b, 806, 0);
        },
        "at offset 810:", "4 bytes after the directory belong to no folder");
}

void TestTwfdump::rejectsBrokenFiles()
{
    QFETCH(Edit, edit);
    QFETCH(QString, where);
    QFETCH(QString, what);
    ExportFixture fx;
    QByteArray bytes = WriteSample(fx);
    QCOMPARE(qFromLittleEndian<int32_t>(bytes.constData() + 831), 887);
    edit(bytes);
    Rewrite(fx.Path(), bytes);

    const Dump dump = RunTwfdump({fx.Path()});
    QCOMPARE(dump.exitCode, 1);
    // A broken file must give no partial JSON, even when the damage lies deep in the records.
    QVERIFY(dump.out.isEmpty());
    QVERIFY2(dump.err.contains(where) && dump.err.contains(what), qPrintable(dump.err));
}

void TestTwfdump::rejectsEveryTruncation()
{
    // The last block (the empty tasks block) starts at the very end, so a file cut anywhere
    // lacks some part it announces.
    ExportFixture fx;
    const QByteArray bytes = WriteSample(fx);
    // The cuts fall inside the header, the tables, the directory and the notes block. At 887 the
    // directory is whole, but the tasks offset then points beyond the end. A length at or above
    // the sample's size would leave the file intact and fail the test.
    for (int length : {0, 7, 79, 80, 133, 500, 805, 806, 809, 810, 820, 845, 886, 887, 890, 936, 945}) {
        Rewrite(fx.Path(), bytes.left(length));
        const Dump dump = RunTwfdump({fx.Path()});
        QVERIFY2(dump.exitCode == 1, qPrintable(QStringLiteral("length %1").arg(length)));
        QVERIFY2(dump.err.contains(QLatin1String("at offset")), qPrintable(dump.err));
    }
}

void TestTwfdump::missingFileAndUsage()
{
    const Dump missing = RunTwfdump({QStringLiteral("/nonexistent/file.twf")});
    QCOMPARE(missing.exitCode, 1);
    QVERIFY(missing.err.contains(QLatin1String("/nonexistent/file.twf")));
    QCOMPARE(RunTwfdump({}).exitCode, 2);
    QCOMPARE(RunTwfdump({QStringLiteral("a.twf"), QStringLiteral("b.twf")}).exitCode, 2);
    const Dump unknown = RunTwfdump({QStringLiteral("--verbose")});
    QCOMPARE(unknown.exitCode, 2);
    QVERIFY(unknown.err.contains(QLatin1String("unknown option --verbose")));
    QVERIFY(unknown.out.isEmpty());
}

void TestTwfdump::helpAndVersion()
{
    for (const char* option : {"--help", "-h"}) {
        const Dump help = RunTwfdump({QString::fromLatin1(option)});
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.startsWith("Usage: twfdump FILE\n"));
        QVERIFY(help.err.isEmpty());
    }
    const Dump version = RunTwfdump({QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.out, QByteArray("twfdump 1.0.6\n"));
}

QTEST_GUILESS_MAIN(TestTwfdump)
#include "tst_twfdump.moc"
