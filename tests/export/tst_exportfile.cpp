#include "export/ExportFile.h"
#include "format/WholeFile.h"
#include "settings/Keys.h"
#include "tests/export/ExportFixture.h"
#include "tests/format/FailingDevice.h"

#include <QtEndian>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tw;
using test::ExportFixture;

namespace {

int32_t Int32At(const QByteArray& bytes, int offset)
{
    return qFromLittleEndian<int32_t>(bytes.constData() + offset);
}

int ByteAt(const QByteArray& bytes, int offset)
{
    return static_cast<unsigned char>(bytes.at(offset));
}

// A factory whose devices write into `data` and fail past `limit`, `failures` times.
ExportFile::DeviceFactory Failing(std::shared_ptr<QByteArray> data, qint64 limit, int failures)
{
    return [=](const QString&) { return std::make_unique<test::FailingDevice>(data, limit, failures); };
}

void WriteOldFile(const QString& path, const QByteArray& bytes)
{
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    QCOMPARE(old.write(bytes), qint64(bytes.size()));
}

// Export files written the way the platform allows: through an unnamed temporary file, or
// through a named one as on file systems without O_TMPFILE.
ExportFile::DeviceFactory Temporaries(WholeFile::Unnamed unnamed)
{
    return [unnamed](const QString& path) {
        WholeFile::Options options;
        options.unnamed = unnamed;
        return std::make_unique<WholeFile>(path, options);
    };
}

void AddTemporaryRows()
{
    QTest::addColumn<WholeFile::Unnamed>("unnamed");
    QTest::newRow("unnamed temporary") << WholeFile::Unnamed::IfSupported;
    QTest::newRow("named temporary") << WholeFile::Unnamed::Never;
}

mode_t ModeOf(const QString& path)
{
    struct stat facts {};
    return lstat(QFile::encodeName(path).constData(), &facts) == 0 ? facts.st_mode : 0;
}

// Lowers the largest file this process may write; writes past it fail with "File too large".
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, SIG_IGN);
        rlimit lower = saved_;
        lower.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
};

}  // namespace

Q_DECLARE_METATYPE(tw::WholeFile::Unnamed)

class TestExportFile : public QObject {
    Q_OBJECT

private slots:
    void emptyExportFollowsTheWorkedLayout();
    void folderEntryLayout_data();
    void folderEntryLayout();
    void blockOffsetPatchReturnsToTheEnd();
    void entryPositionsIgnoreCaseAndStartEmpty();
    void overLongKeyIsRefusedWithoutAWrite();
    void failingHeaderOrTablesFailTheOpen_data();
    void failingHeaderOrTablesFailTheOpen();
    void failingEntryWriteIsRetriedWhole();
    void failingEntryWriteGivesUp();
    void openFailureShowsTheReason();
    void replacingLeavesNoOldByte();
    void interruptedExportKeepsTheOldFile_data();
    void interruptedExportKeepsTheOldFile();
    void exportPathDefaults();
    void exportPathCompletesTheStoredFolder();
    void newFileIsPrivate_data();
    void newFileIsPrivate();
    void linkAtTheExportPathIsReplacedNotFollowed_data();
    void linkAtTheExportPathIsReplacedNotFollowed();
    void staleTemporaryOfAKilledRunIsRemoved_data();
    void staleTemporaryOfAKilledRunIsRemoved();
    void temporaryNameFitsAFileName();
    void failuresNameTheExportFile_data();
    void failuresNameTheExportFile();
};

void TestExportFile::emptyExportFollowsTheWorkedLayout()
{
    ExportFixture fx;
    fx.ui.ExpectNoMessages();
    QVERIFY(fx.WriteEmptyExport());
    const QByteArray file = fx.Contents();
    QCOMPARE(file.size(), 810);

    QCOMPARE(file.mid(0, 8), QByteArray("TWv1.0.0"));
    QCOMPARE(file.mid(8, 48), QByteArray("Tidewell file PRO") + QByteArray(31, ' '));
    QCOMPARE(file.mid(56, 8), QByteArray("20240305"));
    QCOMPARE(file.mid(64, 16), QByteArray(16, ' '));
    QCOMPARE(ByteAt(file, 80), 6);

    struct Table {
        int start, kind, headCount, headAt;
        QList<QByteArray> labels;
    };
    const QList<Table> tables = {
        {81, 0, 4, 133, {"From", "To", "Subject", "Created on", "CC", "Body", "Attachments", "ID"}},
        {134, 5, 1, 160, {"Subject", "Created on", "Body"}},
        {161, 3, 3, 269,
         {"Subject", "Duedate", "Startdate", "Status", "Complete", "Date completed", "Total work", "% Complete",
          "Created on", "Body", "Categories"}},
        {270, 2, 4, 645,
         {"File as", "Home telephone", "Mobile nr", "Business Telephone", "Last name", "Middle name", "First name",
          "Initials", "Home fax", "Home address", "Home postalcode", "Home city", "Home state", "Home country",
          "HomePage", "Email 1", "Email 2", "Company", "Department", "Business fax", "Business address",
          "Business city", "Business state", "Business country", "Business postalcode", "Business postofficebox",
          "Business HomePage", "Categories", "Birthday", "Notes"}},
        {646, 4, 4, 722,
         {"Subject", "Type", "Contacts", "Start", "Created on", "Duration", "Companies", "Body", "Categories"}},
        {723, 1, 4, 805,
         {"Subject", "Start", "End", "Duration", "AllDay", "Location", "Attendees", "BusyStatus", "Body",
          "Categories"}},
    };
    for (const Table& table : tables) {
        QCOMPARE(ByteAt(file, table.start), table.kind);
        QCOMPARE(ByteAt(file, table.start + 1), table.labels.size());
        int at = table.start + 2;
        for (const QByteArray& label : table.labels) {
            QCOMPARE(ByteAt(file, at), label.size());
            QCOMPARE(file.mid(at + 1, label.size()), label);
            at += 1 + label.size();
        }
        QCOMPARE(at, table.headAt);
        QCOMPARE(ByteAt(file, table.headAt), table.headCount);
    }
    QCOMPARE(Int32At(file, 806), 0);
}

void TestExportFile::folderEntryLayout_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("keyBytes");
    QTest::newRow("path") << QStringLiteral("\\Personal Folders\\Inbox") << QByteArray("\\Personal Folders\\Inbox");
    QTest::newRow("code page") << QStringLiteral("\\Büro\\Notizen €") << QByteArray("\\B\xFCro\\Notizen \x80");
    QTest::newRow("empty key") << QString() << QByteArray();
    QTest::newRow("255 characters") << QString(255, QLatin1Char('k')) << QByteArray(255, 'k');
}

void TestExportFile::folderEntryLayout()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, keyBytes);
    ExportFixture fx;
    fx.ui.ExpectNoMessages();
    QVERIFY(fx.file.OpenExportFile());
    QVERIFY(fx.file.WriteFolderCountPlaceholder());
    QVERIFY(fx.file.WriteFolderEntry(key, 3, 70000));
    QVERIFY(fx.file.PatchFolderCount(1));
    QVERIFY(fx.file.CloseExportFile());

    const QByteArray file = fx.Contents();
    const int k = keyBytes.size();
    QCOMPARE(file.size(), 810 + 10 + k);
    QCOMPARE(Int32At(file, 806), 1);
    QCOMPARE(ByteAt(file, 810), k);
    QCOMPARE(file.mid(811, k), keyBytes);
    QCOMPARE(ByteAt(file, 810 + 1 + k), 3);
    QCOMPARE(Int32At(file, 810 + 2 + k), 70000);
    QCOMPARE(Int32At(file, 810 + 6 + k), 0);
    QCOMPARE(fx.file.GetEntryPosition(key), 810 + 6 + k);
}

void TestExportFile::blockOffsetPatchReturnsToTheEnd()
{
    ExportFixture fx;
    fx.ui.ExpectNoMessages();
    QVERIFY(fx.file.OpenExportFile());
    QVERIFY(fx.file.WriteFolderCountPlaceholder());
    QVERIFY(fx.file.WriteFolderEntry(QStringLiteral("\\S\\A"), 5, 1));  // 14 bytes at 810
    QVERIFY(fx.file.WriteFolderEntry(QStringLiteral("\\S\\B"), 5, 1));  // 14 bytes at 824
    QVERIFY(fx.file.PatchFolderCount(2));
    QCOMPARE(fx.file.ExportFileNo().pos(), qint64(838));
    QVERIFY(fx.file.PatchBlockOffset(QStringLiteral("\\s\\a")));
    fx.file.ExportFileNo().write("\x05\x00", 2);  // an empty note record
    QVERIFY(fx.file.PatchBlockOffset(QStringLiteral("\\S\\B")));
    QCOMPARE(fx.file.ExportFileNo().pos(), qint64(840));
    QVERIFY(fx.file.CloseExportFile());

    const QByteArray file = fx.Contents();
    QCOMPARE(file.size(), 840);
    QCOMPARE(Int32At(file, 806), 2);
    QCOMPARE(Int32At(file, 820), 838);
    QCOMPARE(Int32At(file, 834), 840);
    QCOMPARE(ByteAt(file, 838), 5);
}

void TestExportFile::entryPositionsIgnoreCaseAndStartEmpty()
{
    ExportFixture fx;
    QVERIFY(fx.file.OpenExportFile());
    QVERIFY(fx.file.WriteFolderCountPlaceholder());
    QVERIFY(fx.file.WriteFolderEntry(QStringLiteral("\\Mailbox\\Inbox"), 0, 2));
    for (const char* key : {"\\Mailbox\\Inbox", "\\MAILBOX\\INBOX", "\\mailbox\\inbox", "\\mAiLbOx\\iNbOx"})
        QCOMPARE(fx.file.GetEntryPosition(QString::fromLatin1(key)), 810 + 6 + 14);
    QCOMPARE(fx.file.GetEntryPosition(QStringLiteral("\\Mailbox\\Sent")), 0);

    // A folder whose name differs only in case is another folder with a position of its own;
    // a third spelling then names neither of them.
    fx.file.SetEntryPosition(QStringLiteral("\\MAILBOX\\inbox"), 4242);
    QCOMPARE(fx.file.GetEntryPosition(QStringLiteral("\\MAILBOX\\inbox")), 4242);
    QCOMPARE(fx.file.GetEntryPosition(QStringLiteral("\\Mailbox\\Inbox")), 810 + 6 + 14);
    QCOMPARE(fx.file.GetEntryPosition(QStringLiteral("\\mailbox\\inbox")), 0);
    fx.file.SetEntryPosition(QStringLiteral("\\MAILBOX\\inbox"), 4343);
    QCOMPARE(fx.file.GetEntryPosition(QStringLiteral("\\MAILBOX\\inbox")), 4343);

    QVERIFY(fx.file.CloseExportFile());
    QVERIFY(fx.file.OpenExportFile());
    QCOMPARE(fx.file.GetEntryPosition(QStringLiteral("\\Mailbox\\Inbox")), 0);
    QVERIFY(fx.ui.Messages().empty());
    QVERIFY(!fx.file.PatchBlockOffset(QStringLiteral("\\Mailbox\\Inbox")));  // no entry in this file
    QCOMPARE(fx.ui.Messages().size(), size_t(1));
}

void TestExportFile::overLongKeyIsRefusedWithoutAWrite()
{
    ExportFixture fx;
    QVERIFY(fx.file.OpenExportFile());
    QVERIFY(fx.file.WriteFolderCountPlaceholder());
    const QString key(256, QLatin1Char('k'));
    QVERIFY(!fx.file.WriteFolderEntry(key, 0, 1));
    QCOMPARE(fx.ui.Messages().size(), size_t(1));  // shown once, not retried
    QCOMPARE(fx.file.ExportFileNo().pos(), qint64(810));
    QCOMPARE(fx.file.GetEntryPosition(key), 0);
}

void TestExportFile::failingHeaderOrTablesFailTheOpen_data()
{
    QTest::addColumn<int>("limit");
    QTest::newRow("nothing fits") << 0;
    QTest::newRow("in the title") << 20;
    QTest::newRow("in the contact table") << 400;
    QTest::newRow("last byte of the tables") << 805;
}

void TestExportFile::failingHeaderOrTablesFailTheOpen()
{
    QFETCH(int, limit);
    auto data = std::make_shared<QByteArray>();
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
    ExportFixture fx(Failing(data, 814 + 5, 1));
    QVERIFY(fx.file.OpenExportFile());
    QVERIFY(fx.file.WriteFolderCountPlaceholder());
    QVERIFY(fx.file.WriteFolderEntry(QStringLiteral("\\S\\Inbox"), 0, 12));
    QCOMPARE(fx.ui.MessageTexts(), QStringList{QStringLiteral("No space left on device")});
    QVERIFY(fx.file.PatchFolderCount(1));
    QVERIFY(fx.file.CloseExportFile());

    QCOMPARE(data->size(), 810 + 10 + 8);
    QCOMPARE(data->mid(810), QByteArray("\x08\\S\\Inbox\x00\x0C\x00\x00\x00\x00\x00\x00\x00", 18));
    QCOMPARE(fx.file.GetEntryPosition(QStringLiteral("\\S\\Inbox")), 810 + 6 + 8);
}

void TestExportFile::failingEntryWriteGivesUp()
{
    auto data = std::make_shared<QByteArray>();
    ExportFixture fx(Failing(data, 815, std::numeric_limits<int>::max()));
    QVERIFY(fx.file.OpenExportFile());
    QVERIFY(fx.file.WriteFolderCountPlaceholder());
    QVERIFY(!fx.file.WriteFolderEntry(QStringLiteral("\\S\\Inbox"), 0, 12));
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

void TestExportFile::replacingLeavesNoOldByte()
{
    ExportFixture fx;
    WriteOldFile(fx.Path(), QByteArray(5000, 'X'));
    QVERIFY(fx.WriteEmptyExport());
    const QByteArray file = fx.Contents();
    QCOMPARE(file.size(), 810);
    QVERIFY(!file.contains('X'));
    QCOMPARE(fx.FolderEntries(), QStringList{QStringLiteral("Work.twf")});
}

void TestExportFile::interruptedExportKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("close, then delete") << QStringLiteral("close+delete");
    QTest::newRow("delete only") << QStringLiteral("delete");
    QTest::newRow("close only") << QStringLiteral("close");
    QTest::newRow("writer goes away") << QStringLiteral("none");
}

void TestExportFile::interruptedExportKeepsTheOldFile()
{
    QFETCH(QString, ending);
    ExportFixture fx;
    const QByteArray old = QByteArray("previous export ") + QByteArray(3000, 'X');
    WriteOldFile(fx.Path(), old);

    auto writer = std::make_unique<ExportFile>(fx.state, fx.settings, fx.ui, fx.clock);
    QVERIFY(writer->OpenExportFile());
    QVERIFY(writer->WriteFolderCountPlaceholder());
    QVERIFY(writer->WriteFolderEntry(QStringLiteral("\\S\\Inbox"), 0, 1));
    fx.state.ExportActive = false;  // Cancel
    if (ending.startsWith(QLatin1String("close")))
        QVERIFY(writer->CloseExportFile());
    if (ending.endsWith(QLatin1String("delete")))
        writer->DeleteExportFile();
    if (ending == QLatin1String("none"))
        writer.reset();

    QCOMPARE(fx.Contents(), old);
    QCOMPARE(fx.FolderEntries(), QStringList{QStringLiteral("Work.twf")});
    writer.reset();
    QCOMPARE(fx.FolderEntries(), QStringList{QStringLiteral("Work.twf")});
}

void TestExportFile::exportPathDefaults()
{
    ExportFixture fx;
    QCOMPARE(fx.file.GetExportPath(), fx.dir.path() + QStringLiteral("/Work.twf"));
    QVERIFY(fx.settings.ListSection(keys::ProfileSection(QStringLiteral("Work"))).isEmpty());
}

void TestExportFile::exportPathCompletesTheStoredFolder()
{
    ExportFixture fx;
    const QString section = keys::ProfileSection(QStringLiteral("Work"));
    fx.settings.WriteSetting(section, keys::SyncPath, QStringLiteral("/media/handheld/sync"));
    fx.settings.WriteSetting(section, keys::OutputName, QStringLiteral("pocket"));
    QCOMPARE(fx.file.GetExportPath(), QStringLiteral("/media/handheld/sync/pocket.twf"));
    QCOMPARE(fx.settings.ReadSetting(section, keys::SyncPath), QStringLiteral("/media/handheld/sync/"));
    QCOMPARE(fx.file.GetExportPath(), QStringLiteral("/media/handheld/sync/pocket.twf"));
}

void TestExportFile::newFileIsPrivate_data()
{
    AddTemporaryRows();
}

// The file holds the same private mail as the attachment files beside it, whatever mode the
// previous file had.
void TestExportFile::newFileIsPrivate()
{
    QFETCH(WholeFile::Unnamed, unnamed);
    ExportFixture fx(Temporaries(unnamed));
    fx.ui.ExpectNoMessages();
    QVERIFY(fx.WriteEmptyExport());
    QCOMPARE(ModeOf(fx.Path()) & 07777, mode_t(0600));

    QVERIFY(QFile::setPermissions(fx.Path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    QVERIFY(fx.WriteEmptyExport());
    QCOMPARE(ModeOf(fx.Path()) & 07777, mode_t(0600));
    QCOMPARE(fx.FolderEntries(), QStringList{QStringLiteral("Work.twf")});
}

void TestExportFile::linkAtTheExportPathIsReplacedNotFollowed_data()
{
    QTest::addColumn<WholeFile::Unnamed>("unnamed");
    QTest::addColumn<bool>("dangling");
    QTest::newRow("unnamed temporary") << WholeFile::Unnamed::IfSupported << false;
    QTest::newRow("named temporary") << WholeFile::Unnamed::Never << false;
    QTest::newRow("link to nothing") << WholeFile::Unnamed::IfSupported << true;
}

// A link planted at the export path (in a shared sync folder, say) must not make the export
// overwrite or create the file it points to.
void TestExportFile::linkAtTheExportPathIsReplacedNotFollowed()
{
    QFETCH(WholeFile::Unnamed, unnamed);
    QFETCH(bool, dangling);
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("dotfile"));
    if (!dangling)
        WriteOldFile(target, "the user's own file");
    ExportFixture fx(Temporaries(unnamed));
    QVERIFY(QFile::link(target, fx.Path()));

    fx.ui.ExpectNoMessages();
    QVERIFY(fx.WriteEmptyExport());
    QVERIFY(S_ISREG(ModeOf(fx.Path())));
    QCOMPARE(fx.Contents().size(), 810);
    QCOMPARE(QFile::exists(target), !dangling);
    if (!dangling) {
        QFile kept(target);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("the user's own file"));
    }
}

void TestExportFile::staleTemporaryOfAKilledRunIsRemoved_data()
{
    AddTemporaryRows();
}

// A run killed while it wrote through a named temporary file leaves it; the next export to the
// same path removes it, and nothing that is not such a leftover.
void TestExportFile::staleTemporaryOfAKilledRunIsRemoved()
{
    QFETCH(WholeFile::Unnamed, unnamed);
    ExportFixture fx(Temporaries(unnamed));
    const auto file = [&](const char* name) { return fx.dir.filePath(QString::fromLatin1(name)); };
    WriteOldFile(file("Work.twf.partial-Kd83jQ"), "half an export");        // stale: removed
    WriteOldFile(file("Work.twf.partial-Kd83j"), "not of our making");       // too short a tail
    WriteOldFile(file("Work.twf.partial-Kd83jQ.bak"), "not of our making");  // longer
    WriteOldFile(file("Other.twf.partial-Kd83jQ"), "another export's");      // another path
    WriteOldFile(file("Work.twf.partial-Held01"), "a run still writing");    // locked: in use
    QVERIFY(QFile::link(file("Work.twf.partial-Kd83jQ.bak"), file("Work.twf.partial-Link01")));
    const int held = ::open(QFile::encodeName(file("Work.twf.partial-Held01")).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(held >= 0);
    QCOMPARE(flock(held, LOCK_EX), 0);

    fx.ui.ExpectNoMessages();
    QVERIFY(fx.WriteEmptyExport());
    ::close(held);
    QStringList expected{QStringLiteral("Other.twf.partial-Kd83jQ"), QStringLiteral("Work.twf"),
                         QStringLiteral("Work.twf.partial-Held01"), QStringLiteral("Work.twf.partial-Kd83j"),
                         QStringLiteral("Work.twf.partial-Kd83jQ.bak"), QStringLiteral("Work.twf.partial-Link01")};
    QCOMPARE(fx.FolderEntries(), expected);

    // Once the run that held it has gone, it is a leftover too.
    QVERIFY(fx.WriteEmptyExport());
    expected.removeOne(QStringLiteral("Work.twf.partial-Held01"));
    QCOMPARE(fx.FolderEntries(), expected);
}

void TestExportFile::temporaryNameFitsAFileName()
{
    QCOMPARE(WholeFile::TemporaryPrefix("Work.twf"), QByteArray("Work.twf.partial-"));
    const QByteArray longest = QByteArray(251, 'n') + ".twf";
    QCOMPARE(WholeFile::TemporaryPrefix(longest).size() + 6, 255);
    // 84 three-byte characters and ".twf": the cut falls before a whole character.
    const QByteArray wide = QString(84, QChar(0x6C34)).toUtf8() + ".twf";
    const QByteArray prefix = WholeFile::TemporaryPrefix(wide);
    QVERIFY(prefix.size() + 6 <= 255);
    QCOMPARE(QString::fromUtf8(prefix).toUtf8(), prefix);  // no character cut in two
    QVERIFY(prefix.endsWith(".partial-"));

    // An export under the longest name works, and leaves nothing beside it.
    ExportFixture fx(Temporaries(WholeFile::Unnamed::Never));
    fx.settings.WriteSetting(keys::ProfileSection(QStringLiteral("Work")), keys::OutputName, QString(251, QLatin1Char('n')));
    fx.ui.ExpectNoMessages();
    QVERIFY(fx.file.OpenExportFile() && fx.file.WriteFolderCountPlaceholder() && fx.file.PatchFolderCount(0)
            && fx.file.CloseExportFile());
    QCOMPARE(fx.FolderEntries(), QStringList{QString(251, QLatin1Char('n')) + QLatin1String(".twf")});
}

void TestExportFile::failuresNameTheExportFile_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("reason");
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
        const FileSizeLimit limit(atEnd ? 600 : 20000);
        const int entries = atEnd ? 0 : 3000;
        bool ok = fx.file.OpenExportFile() && fx.file.WriteFolderCountPlaceholder();
        for (int i = 0; ok && i < entries; ++i)
            ok = fx.file.WriteFolderEntry(QStringLiteral("\\Store\\Folder %1").arg(i), 0, 1);
        ok = ok && fx.file.PatchFolderCount(entries) && fx.file.CloseExportFile();
        QVERIFY(!ok);
        fx.file.DeleteExportFile();
    } else {
        QVERIFY(QDir(fx.dir.path()).mkdir(QStringLiteral("Work.twf")));
        QVERIFY(fx.file.OpenExportFile() && fx.file.WriteFolderCountPlaceholder() && fx.file.PatchFolderCount(0));
        QVERIFY(!fx.file.CloseExportFile());
    }
    const QStringList texts = fx.ui.MessageTexts();
    QVERIFY(!texts.isEmpty());
    for (const QString& text : texts)
        QVERIFY2(text.contains(path) && text.contains(reason), qPrintable(text));
    QVERIFY(!fx.file.IsOpen());
    QVERIFY(!QDir(fx.dir.path()).entryList(QDir::Files | QDir::Hidden).join(u',').contains(QLatin1String("partial")));
}

QTEST_GUILESS_MAIN(TestExportFile)
#include "tst_exportfile.moc"
