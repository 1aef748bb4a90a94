/*
 * Drives ExportFile through open, folder count placeholder, folder entries, patches and close,
 * against a real temporary folder or a device that fails at a chosen byte. The tests pin three
 * things: the exact byte layout, how the path is built from profile and settings, and what stays
 * on disk and on screen after a failure. Each test builds its own ExportFixture, so settings,
 * clock, folder and recorded messages are not carried over. The calls must keep that order, since
 * the count field and the block offsets are written as zero first and patched later.
 */
#include "export/ExportFile.h"
#include "settings/Keys.h"
#include "tests/export/ExportFixture.h"
#include "tests/format/FailingDevice.h"

#include <QtEndian>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace tw;
using test::ExportFixture;

namespace {

// Reads the file's integers as little-endian whatever the host's byte order, so the layout checks
// hold on any machine. The caller must make sure that four bytes exist at the offset.
int32_t Int32At(const QByteArray& bytes, int offset)
{
    return qFromLittleEndian<int32_t>(bytes.constData() + offset);
}

// A factory whose devices write into `data` and fail past `limit`, `failures` times.
ExportFile::DeviceFactory Failing(std::shared_ptr<QByteArray> data, qint64 limit, int failures)
{
    // The capture is by value: each device made shares ownership of the byte array, so the test
    // can still read the bytes after the export file has closed its device.
    return [=](const QString&) { return std::make_unique<test::FailingDevice>(data, limit, failures); };
}

// Returns void because QVERIFY and QCOMPARE leave the enclosing function with a plain return when
// they fail.
void WriteOldFile(const QString& path, const QByteArray& bytes)
{
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    QCOMPARE(old.write(bytes), qint64(bytes.size()));
}

// Lowers the largest file this process may write; writes past it fail with "File too large".
class FileSizeLimit {
public:
    // Ignoring SIGXFSZ is what turns an oversized write into an error: by default the signal ends
    // the process. The limit holds for the whole process, so an instance should live no longer
    // than the writes it is meant to hit.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, SIG_IGN);
        rlimit lower = saved_;
        // Only the soft limit goes down. The hard limit stays, because an unprivileged process
        // could not raise it again when the destructor restores the saved values.
        lower.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
};

}  // namespace

class TestExportFile : public QObject {
    Q_OBJECT

private slots:
    void emptyExportIsDatedByTheClock();
    void overLongKeyIsRefusedWithoutAWrite();
    void blockOffsetOfAFolderWithoutEntryIsShown();
    void failingHeaderOrTablesFailTheOpen_data();
    void failingHeaderOrTablesFailTheOpen();
    void failingEntryWriteIsRetriedWhole();
    void failingEntryWriteGivesUp();
    void openFailureShowsTheReason();
    void interruptedExportKeepsTheOldFile_data();
    void interruptedExportKeepsTheOldFile();
    void exportPathDefaults();
    void exportPathCompletesTheStoredFolder();
    void exportPathStaysInItsFolder_data();
    void exportPathStaysInItsFolder();
    void failuresNameTheExportFile_data();
    void failuresNameTheExportFile();
};

// The fixed part itself is the format's; here the header's date comes from the clock.
void TestExportFile::emptyExportIsDatedByTheClock()
{
    ExportFixture fx;
    fx.ui.ExpectNoMessages();
    QVERIFY(fx.WriteEmptyExport());
    const QByteArray file = fx.Contents();
    // The bare file is 806 bytes of header and tables followed by the four-byte folder count, 810
    // in all. Further offsets in these tests build on this number.
    QCOMPARE(file.size(), 810);
    QCOMPARE(file.mid(56, 8), QByteArray("20240305"));
    QCOMPARE(Int32At(file, 806), 0);
}

void TestExportFile::overLongKeyIsRefusedWithoutAWrite()
{
    ExportFixture fx;
    QVERIFY(fx.file.OpenExportFile());
    QVERIFY(fx.file.WriteFolderCountPlaceholder());
    // An entry stores its key's length in a single byte, so 255 is the longest key that fits and
    // 256 is the first that does not.
    const QString key(256, QLatin1Char('k'));
    QVERIFY(!fx.file.WriteFolderEntry(key, ItemKind::Mail, 1));
    QCOMPARE(fx.ui.Messages().size(), size_t(1));  // shown once, not retried
    // The position is still right behind the folder count, so not even the length byte was
    // written, and a valid entry could follow here.
    QCOMPARE(fx.file.Writer().Device().pos(), qint64(810));
    // Zero stands for "no entry"; it cannot be a real position, as the header is there.
    QCOMPARE(fx.file.GetEntryPosition(key), 0);
}

void TestExportFile::blockOffsetOfAFolderWithoutEntryIsShown()
{
    ExportFixture fx;
    QVERIFY(fx.file.OpenExportFile());
    QVERIFY(fx.file.WriteFolderCountPlaceholder());
    // Checked before the patch, so that the one message counted below can only come from it.
    QVERIFY(fx.ui.Messages().empty());
    QVERIFY(!fx.file.PatchBlockOffset(QStringLiteral("\\Mailbox\\Inbox")));  // no entry in this file
    QCOMPARE(fx.ui.Messages().size(), size_t(1));
    QCOMPARE(fx.ui.Messages().front().buttons, MsgButtons::OK);
}

void TestExportFile::failingHeaderOrTablesFailTheOpen_data()
{
    QTest::addColumn<int>("limit");
    QTest::newRow("nothing fits") << 0;
    QTest::newRow("in the title") << 20;
    QTest::newRow("in the contact table") << 400;
    // The open writes 806 bytes, so with a limit of 805 only the very last one fails. Even that
    // must fail the open.
    QTest::newRow("last byte of the tables") << 805;
}

void TestExportFile::failingHeaderOrTablesFailTheOpen()
{
    QFETCH(int, limit);
    auto data = std::make_shared<QByteArray>();
    // One failure is enough: the open shows its message and gives up, unlike an entry write, which
    // is tried again.
    ExportFixture fx(Failing(data, limit, 1));
    QVERIFY(!fx.file.OpenExportFile());
    QCOMPARE(fx.ui.MessageTexts(), QStringList{QStringLiteral("No space left on device")});
    QCOMPARE(fx.ui.Messages().front().buttons, MsgButtons::OK);
    QVERIFY(!fx.file.IsOpen());
}

void TestExportFile::failingEntryWriteIsRetriedWhole()
{
    // The disk fills in the middle of the entry's key; the user makes room and clicks OK.
    auto data = std::make_shared<QByteArray>();
    // The limit of 819 lies behind the 810 bytes of the fixed part and before the entry's end at
    // 828, so the open and the placeholder succeed and the entry is the first write to fail.
    ExportFixture fx(Failing(data, 814 + 5, 1));
    QVERIFY(fx.file.OpenExportFile());
    QVERIFY(fx.file.WriteFolderCountPlaceholder());
    QVERIFY(fx.file.WriteFolderEntry(QStringLiteral("\\S\\Inbox"), ItemKind::Mail, 12));
    QCOMPARE(fx.ui.MessageTexts(), QStringList{QStringLiteral("No space left on device")});
    QVERIFY(fx.file.PatchFolderCount(1));
    QVERIFY(fx.file.CloseExportFile());

    // 810 bytes plus one entry: 10 bytes of fixed fields and 8 of key. A retry that went on behind
    // the partial first attempt would leave a longer file.
    QCOMPARE(data->size(), 810 + 10 + 8);
    // Key length 8, the key, kind 0, count 12 and block offset 0, the last two as four-byte
    // integers. The explicit size of 18 is needed because the literal contains zero bytes.
    QCOMPARE(data->mid(810), QByteArray("\x08\\S\\Inbox\x00\x0C\x00\x00\x00\x00\x00\x00\x00", 18));
    // The position is that of the block offset field, not of the entry's start: length byte, kind
    // byte and count make 6, the key 8, so 824.
    QCOMPARE(fx.file.GetEntryPosition(QStringLiteral("\\S\\Inbox")), 810 + 6 + 8);
}

void TestExportFile::failingEntryWriteGivesUp()
{
    auto data = std::make_shared<QByteArray>();
    // The device never recovers, so only the limit on attempts ends the loop, with one message for
    // each attempt.
    ExportFixture fx(Failing(data, 815, std::numeric_limits<int>::max()));
    QVERIFY(fx.file.OpenExportFile());
    QVERIFY(fx.file.WriteFolderCountPlaceholder());
    QVERIFY(!fx.file.WriteFolderEntry(QStringLiteral("\\S\\Inbox"), ItemKind::Mail, 12));
    QCOMPARE(fx.ui.Messages().size(), size_t(ExportFile::kMaxEntryAttempts));
    QCOMPARE(fx.file.GetEntryPosition(QStringLiteral("\\S\\Inbox")), 0);
}

void TestExportFile::openFailureShowsTheReason()
{
    ExportFixture fx;
    fx.settings.WriteSetting(keys::ProfileSection(QStringLiteral("Work")), keys::SyncPath,
                             fx.dir.filePath(QStringLiteral("missing/folder/")));
    QVERIFY(!fx.file.OpenExportFile());
    QCOMPARE(fx.ui.Messages().size(), size_t(1));
    QVERIFY(!fx.ui.Messages().front().text.isEmpty());
    QVERIFY(!fx.file.IsOpen());
}

void TestExportFile::interruptedExportKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("delete") << QStringLiteral("delete");
    QTest::newRow("writer goes away") << QStringLiteral("none");
}

void TestExportFile::interruptedExportKeepsTheOldFile()
{
    QFETCH(QString, ending);
    ExportFixture fx;
    // 3016 bytes, far more than the 828 the new export writes, so truncating or overwriting the
    // old file in place would show.
    const QByteArray old = QByteArray("previous export ") + QByteArray(3000, 'X');
    WriteOldFile(fx.Path(), old);

    // Held by pointer so that the test decides when the destructor runs; in the second row it
    // alone has to clean up.
    auto writer = std::make_unique<ExportFile>(fx.state, fx.settings, fx.ui, fx.clock);
    QVERIFY(writer->OpenExportFile());
    QVERIFY(writer->WriteFolderCountPlaceholder());
    QVERIFY(writer->WriteFolderEntry(QStringLiteral("\\S\\Inbox"), ItemKind::Mail, 1));
    if (ending == QLatin1String("delete"))
        writer->DeleteExportFile();
    else
        writer.reset();

    QCOMPARE(fx.Contents(), old);
    QCOMPARE(fx.FolderEntries(), QStringList{QStringLiteral("Work.twf")});
    // After an explicit delete the destructor still runs and must not touch the old file; in the
    // other row this does nothing.
    writer.reset();
    QCOMPARE(fx.FolderEntries(), QStringList{QStringLiteral("Work.twf")});
}

void TestExportFile::exportPathDefaults()
{
    ExportFixture fx;
    QCOMPARE(fx.file.GetExportPath(), fx.dir.path() + QStringLiteral("/Work.twf"));
    // Working out the default path must not store it as a setting.
    QVERIFY(fx.settings.ListSection(keys::ProfileSection(QStringLiteral("Work"))).isEmpty());
}

void TestExportFile::exportPathCompletesTheStoredFolder()
{
    ExportFixture fx;
    const QString section = keys::ProfileSection(QStringLiteral("Work"));
    fx.settings.WriteSetting(section, keys::SyncPath, QStringLiteral("/media/handheld/sync"));
    fx.settings.WriteSetting(section, keys::OutputName, QStringLiteral("pocket"));
    QCOMPARE(fx.file.GetExportPath(), QStringLiteral("/media/handheld/sync/pocket.twf"));
    // The missing final slash is written back to the settings. The second call below then shows
    // that it is not added twice.
    QCOMPARE(fx.settings.ReadSetting(section, keys::SyncPath), QStringLiteral("/media/handheld/sync/"));
    QCOMPARE(fx.file.GetExportPath(), QStringLiteral("/media/handheld/sync/pocket.twf"));
}

void TestExportFile::exportPathStaysInItsFolder_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("outputName");  // the stored name; empty: none stored
    QTest::addColumn<QString>("file");        // the export file's name in the folder
    // Each slash becomes an underscore while dots stay, so what is left is one plain file name. An
    // empty stored name makes the profile's name the base.
    QTest::newRow("profile with a separator") << "Work/../../x" << "" << "Work_.._.._x.twf";
    QTest::newRow("name climbing out") << "Work" << "../../etc/x" << ".._.._etc_x.twf";
    // Two dots alone would mean the parent folder, but with the extension appended they form an
    // ordinary name.
    QTest::newRow("name of two dots") << "Work" << ".." << "...twf";
    QTest::newRow("absolute name") << "Work" << "/tmp/x" << "_tmp_x.twf";
}

// A profile's name or its stored file name never places the file outside its folder.
void TestExportFile::exportPathStaysInItsFolder()
{
    QFETCH(QString, profile);
    QFETCH(QString, outputName);
    QFETCH(QString, file);
    ExportFixture fx;
    fx.state.CurrentProfile = profile;
    if (!outputName.isEmpty())
        fx.settings.WriteSetting(keys::ProfileSection(profile), keys::OutputName, outputName);
    QCOMPARE(fx.file.GetExportPath(), fx.dir.path() + QLatin1Char('/') + file);
}

void TestExportFile::failuresNameTheExportFile_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("reason");
    // The reasons are the system's own texts for a missing path, an exceeded file size and a
    // directory in the file's place.
    QTest::newRow("missing folder") << "missing folder" << "No such file or directory";
    QTest::newRow("disk full at the end") << "full at the end" << "File too large";
    QTest::newRow("disk full while writing") << "full while writing" << "File too large";
    QTest::newRow("a folder at the path") << "folder at path" << "Is a directory";
}

// A full disk or an unwritable place says which file it is about.
void TestExportFile::failuresNameTheExportFile()
{
    QFETCH(QString, situation);
    QFETCH(QString, reason);
    ExportFixture fx;
    QString path = fx.Path();
    if (situation == QLatin1String("missing folder")) {
        const QString folder = fx.dir.filePath(QStringLiteral("missing/"));
        fx.settings.WriteSetting(keys::ProfileSection(QStringLiteral("Work")), keys::SyncPath, folder);
        path = folder + QStringLiteral("Work.twf");
        QVERIFY(!fx.file.OpenExportFile());
    } else if (situation.startsWith(QLatin1String("full"))) {
        // Found when the file is put in place, or by a write in the middle of the entries.
        const bool atEnd = situation == QLatin1String("full at the end");
        // With 600 even the bare 810 bytes do not fit. With 20000 the start fits, but 3000 entries
        // of 25 to 28 bytes come to about 83000. The limit is lifted at the end of this block.
        const FileSizeLimit limit(atEnd ? 600 : 20000);
        const int entries = atEnd ? 0 : 3000;
        bool ok = fx.file.OpenExportFile() && fx.file.WriteFolderCountPlaceholder();
        for (int i = 0; ok && i < entries; ++i)
            ok = fx.file.WriteFolderEntry(QStringLiteral("\\Store\\Folder %1").arg(i), ItemKind::Mail, 1);
        ok = ok && fx.file.PatchFolderCount(entries) && fx.file.CloseExportFile();
        QVERIFY(!ok);
        fx.file.DeleteExportFile();
    } else {
        // A directory takes the export's name. Opening and writing still succeed, because the data
        // goes to a partial file first; the failure comes when that file has to take the final
        // name.
        QVERIFY(QDir(fx.dir.path()).mkdir(QStringLiteral("Work.twf")));
        QVERIFY(fx.file.OpenExportFile() && fx.file.WriteFolderCountPlaceholder() && fx.file.PatchFolderCount(0));
        QVERIFY(!fx.file.CloseExportFile());
    }
    const QStringList texts = fx.ui.MessageTexts();
    QVERIFY(!texts.isEmpty());
    for (const QString& text : texts)
        QVERIFY2(text.contains(path) && text.contains(reason), qPrintable(text));
    QVERIFY(!fx.file.IsOpen());
    // Hidden files are listed too, so a leftover partial file is found even if its name starts
    // with a dot.
    QVERIFY(!QDir(fx.dir.path()).entryList(QDir::Files | QDir::Hidden).join(u',').contains(QLatin1String("partial")));
}

QTEST_GUILESS_MAIN(TestExportFile)
#include "tst_exportfile.moc"
