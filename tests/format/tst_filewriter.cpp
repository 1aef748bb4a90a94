/*
 * Checks the export writer byte by byte against fixed offsets, and checks what it leaves on disk
 * when a run succeeds, fails or is dropped. Most tests drive a fixture that owns a temporary
 * folder and a writer: the steps run in the order open, header, field tables, folder count,
 * entries, patches, commit, and the test then reads the file back. The device under the writer
 * comes from a factory, so a test can put in one that runs out of room in memory, or choose
 * between named and unnamed temporary files. The last two tests use WholeFile directly, to reach
 * its buffering without the writer in between.
 */
#include "format/FileWriter.h"
#include "format/WholeFile.h"
#include "tests/format/FailingDevice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tw;
using twf::Failure;
using twf::FileWriter;

namespace {

// Month and day have one digit each, so the expected header text "20240305" also shows that both
// are padded with a zero.
const QDate kDay(2024, 3, 5);

// There is no bounds check: the four bytes from the offset must lie inside the array, which is why
// tests compare the file's size first. The offset need not be a multiple of four; 806, the folder
// count, is not.
int32_t Int32At(const QByteArray& bytes, int offset)
{
    return qFromLittleEndian<int32_t>(bytes.constData() + offset);
}

// Going through unsigned char keeps bytes above 127 positive. A key length of 255 would otherwise
// read as -1 where char is signed.
int ByteAt(const QByteArray& bytes, int offset)
{
    return static_cast<unsigned char>(bytes.at(offset));
}

// Turns a result into text so that QCOMPARE prints the reason when a step fails unexpectedly.
// Comparing with an empty QString() is how the tests say "this step succeeded".
QString Text(const Failure& failure)
{
    return failure ? failure->Description() : QString();
}

// A factory whose devices write into `data` and fail past `limit`, `failures` times.
FileWriter::DeviceFactory Failing(std::shared_ptr<QByteArray> data, qint64 limit, int failures)
{
    // The capture copies the shared pointer, so the bytes outlive the writer and its device and
    // can be checked after Commit. The path is ignored, and each call makes a device with a fresh
    // count of failures.
    return [=](const QString&) { return std::make_unique<test::FailingDevice>(data, limit, failures); };
}

// Export files written the way the platform allows: through an unnamed temporary file, or
// through a named one as on file systems without O_TMPFILE.
FileWriter::DeviceFactory Temporaries(WholeFile::Unnamed unnamed)
{
    // The choice is captured by value because the factory is kept by the writer and called long
    // after this function has returned.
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

// QVERIFY and QCOMPARE return from the function they stand in, so a failure here is recorded but
// does not stop the calling test. The local QFile flushes and closes at the end, which makes the
// old bytes visible on disk before the export starts.
void WriteOldFile(const QString& path, const QByteArray& bytes)
{
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    QCOMPARE(old.write(bytes), qint64(bytes.size()));
}

// Uses lstat so that a link is reported as a link and not as the file it points to; with stat, the
// test for a replaced link would pass even if the link were still there. The result holds the type
// bits as well as the permissions, and is 0 when nothing is at the path.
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
        // The default action of SIGXFSZ ends the process. With the signal ignored, the write
        // returns an error instead, so this must come before the limit is lowered.
        signal(SIGXFSZ, SIG_IGN);
        rlimit lower = saved_;
        // Only the soft limit changes. The hard limit stays as saved, since an unprivileged
        // process could not raise it again in the destructor.
        lower.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
};

// A writer of the file "Work.twf" in a fresh temporary folder.
struct WriterFixture {
    explicit WriterFixture(FileWriter::DeviceFactory factory = {}) : writer(std::move(factory)) {}

    QString Path() const { return dir.filePath(QStringLiteral("Work.twf")); }

    // A file that is missing or cannot be opened gives an empty array, so callers compare the size
    // or the content and not merely the absence of an error.
    QByteArray Contents() const
    {
        QFile f(Path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Hidden entries are included so that a leftover temporary file shows up whatever its name
    // begins with. The names come back sorted, ignoring case, and expected lists must follow that
    // order.
    QStringList FolderEntries() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Header and field tables of a new file at the path; the first failure, if any.
    Failure Start(const QString& path)
    {
        // The steps run strictly in this order and stop at the first failure, because each appends
        // behind the one before. The std::function wrappers give the four lambdas one common type
        // for the list. On success the device stands at 810, where the first folder entry goes.
        for (const auto& step : {std::function<Failure()>([&] { return writer.Open(path); }),
                                 std::function<Failure()>([&] { return writer.WriteHeader(kDay); }),
                                 std::function<Failure()>([&] { return writer.WriteFieldTables(); }),
                                 std::function<Failure()>([&] { return writer.WriteFolderCountPlaceholder(); })}) {
            if (Failure failure = step())
                return failure;
        }
        return {};
    }
    Failure Start() { return Start(Path()); }

    // Begin checks and prepares the entry, and only the second call puts bytes on the device. When
    // Begin refuses the key, nothing is written and the device does not move.
    Failure Entry(const QString& key, ItemKind kind, int32_t count)
    {
        if (Failure failure = writer.BeginFolderEntry(key, kind, count))
            return failure;
        return writer.WriteFolderEntry();
    }

    // The file of a run without folders: fixed part and a FolderCount of 0, put in place.
    Failure WriteEmpty()
    {
        if (Failure failure = Start())
            return failure;
        // The count was written as a placeholder at 806 and has to be patched before Commit, while
        // the device is still open.
        if (Failure failure = writer.PatchFolderCount(0))
            return failure;
        return writer.Commit();
    }

    // Declared before the writer so that it is destroyed after it: the writer first drops any file
    // still open, and then the folder is removed.
    QTemporaryDir dir;
    FileWriter writer;
};

}  // namespace

// The macro specialises a Qt template and so must stand outside every namespace, hence the full
// name. It lets the enum serve as a column type in the test data.
Q_DECLARE_METATYPE(tw::WholeFile::Unnamed)

class TestFileWriter : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs each private slot as a test. A slot ending in _data is not a test itself: it
    // fills the rows, and the slot of the same name without the ending runs once for each row.
    void emptyFileFollowsTheWorkedLayout();
    void folderEntryLayout_data();
    void folderEntryLayout();
    void blockOffsetPatchReturnsToTheEnd();
    void entryPositionsIgnoreCaseAndStartEmpty();
    void overLongKeyFailsWithoutAWrite();
    void failingHeaderOrTablesReturnTheReason_data();
    void failingHeaderOrTablesReturnTheReason();
    void failedEntryWriteIsWrittenAgainWhole();
    void openFailureReturnsTheReason();
    void nothingOpenFailsEveryStep();
    void replacingLeavesNoOldByte();
    void discardKeepsTheOldFile_data();
    void discardKeepsTheOldFile();
    void fileKeepsTheModeItReplaces_data();
    void fileKeepsTheModeItReplaces();
    void linkAtThePathIsReplacedNotFollowed_data();
    void linkAtThePathIsReplacedNotFollowed();
    void staleTemporaryOfAKilledRunIsRemoved_data();
    void staleTemporaryOfAKilledRunIsRemoved();
    void temporaryNameFitsAFileName();
    void failuresNameTheFile_data();
    void failuresNameTheFile();
    void bytesArriveInOrderAcrossBuffers_data();
    void bytesArriveInOrderAcrossBuffers();
    void failedWriteBehindIsToldAndKeepsWhatItCouldNotWrite();
};

void TestFileWriter::emptyFileFollowsTheWorkedLayout()
{
    WriterFixture fx;
    QCOMPARE(Text(fx.WriteEmpty()), QString());
    const QByteArray file = fx.Contents();
    // 81 bytes of header, 725 bytes of field tables at 81 to 805, and 4 bytes of folder count at
    // 806 make 810. The other tests build on this number as the offset of the first entry.
    QCOMPARE(file.size(), 810);

    QCOMPARE(file.mid(0, 8), QByteArray("TWv1.0.0"));
    // The title has 17 characters and is padded with 31 spaces to its fixed width of 48.
    QCOMPARE(file.mid(8, 48), QByteArray("Tidewell file PRO") + QByteArray(31, ' '));
    QCOMPARE(file.mid(56, 8), QByteArray("20240305"));
    QCOMPARE(file.mid(64, 16), QByteArray(16, ' '));
    // The last header byte is the number of field tables that follow, which matches the six rows
    // below.
    QCOMPARE(ByteAt(file, 80), 6);

    struct Table {
        int start, kind, headCount, headAt;
        QList<QByteArray> labels;
    };
    // Each table is a kind byte, a label count, the labels with a length byte before each, and one
    // closing byte whose value is headCount. For the first, the kind is at 81, the count 8 at 82,
    // and the labels fill 83 to 132 (42 characters and 8 length bytes), so the closing byte is at
    // 133 and the next table starts at 134. The kinds are not in numeric order, and the order is
    // part of the layout.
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
        // The walk moves by the expected lengths, so one label that is too long or too short
        // shifts all later checks, and the comparison with headAt after the loop confirms that the
        // table ends exactly where it should.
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

void TestFileWriter::folderEntryLayout_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("keyBytes");
    QTest::newRow("path") << QStringLiteral("\\Personal Folders\\Inbox") << QByteArray("\\Personal Folders\\Inbox");
    // Both special characters take one byte each, so the key is 15 bytes long. In UTF-8 it would
    // be 18, and both the length byte and every offset behind the key would differ.
    QTest::newRow("code page") << QStringLiteral("\\Büro\\Notizen €") << QByteArray("\\B\xFCro\\Notizen \x80");
    QTest::newRow("empty key") << QString() << QByteArray();
    // 255 is the largest length that the single length byte can hold; the refusal of 256 has its
    // own test.
    QTest::newRow("255 characters") << QString(255, QLatin1Char('k')) << QByteArray(255, 'k');
}

void TestFileWriter::folderEntryLayout()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, keyBytes);
    WriterFixture fx;
    QCOMPARE(Text(fx.Start()), QString());
    // 70000 does not fit in 16 bits, so a count cut to two bytes would be caught.
    QCOMPARE(Text(fx.Entry(key, ItemKind::Task, 70000)), QString());
    QCOMPARE(Text(fx.writer.PatchFolderCount(1)), QString());
    QCOMPARE(Text(fx.writer.Commit()), QString());

    const QByteArray file = fx.Contents();
    const int k = keyBytes.size();
    // An entry is a length byte, the key, a kind byte, a four-byte count and a four-byte block
    // offset: 10 bytes plus the key.
    QCOMPARE(file.size(), 810 + 10 + k);
    QCOMPARE(Int32At(file, 806), 1);
    QCOMPARE(ByteAt(file, 810), k);
    QCOMPARE(file.mid(811, k), keyBytes);
    QCOMPARE(ByteAt(file, 810 + 1 + k), 3);
    QCOMPARE(Int32At(file, 810 + 2 + k), 70000);
    // The block offset stays 0 until PatchBlockOffset fills it in. It begins 6 bytes plus the key
    // length into the entry, and that file offset is what GetEntryPosition returns.
    QCOMPARE(Int32At(file, 810 + 6 + k), 0);
    QCOMPARE(fx.writer.GetEntryPosition(key), 810 + 6 + k);
}

void TestFileWriter::blockOffsetPatchReturnsToTheEnd()
{
    WriterFixture fx;
    QCOMPARE(Text(fx.Start()), QString());
    QCOMPARE(Text(fx.Entry(QStringLiteral("\\S\\A"), ItemKind::Note, 1)), QString());  // 14 bytes at 810
    QCOMPARE(Text(fx.Entry(QStringLiteral("\\S\\B"), ItemKind::Note, 1)), QString());  // 14 bytes at 824
    QCOMPARE(Text(fx.writer.PatchFolderCount(2)), QString());
    QCOMPARE(fx.writer.Device().pos(), qint64(838));
    // Writes the current end of the file, 838, into the offset field of the first entry at 820
    // (810 + 6 + 4), then goes back to the end. The key is spelled in lower case on purpose: the
    // lookup has to find "\S\A". If the device were left at 824, the record below would overwrite
    // the second entry.
    QCOMPARE(Text(fx.writer.PatchBlockOffset(QStringLiteral("\\s\\a"))), QString());
    // The length is passed because the second byte is zero; without it, the text would be taken to
    // end after one byte.
    fx.writer.Device().write("\x05\x00", 2);  // an empty note record
    // The end has moved on by the two bytes of the record, so the second entry, whose field is at
    // 834, gets 840.
    QCOMPARE(Text(fx.writer.PatchBlockOffset(QStringLiteral("\\S\\B"))), QString());
    QCOMPARE(fx.writer.Device().pos(), qint64(840));
    QCOMPARE(Text(fx.writer.Commit()), QString());

    const QByteArray file = fx.Contents();
    QCOMPARE(file.size(), 840);
    QCOMPARE(Int32At(file, 806), 2);
    QCOMPARE(Int32At(file, 820), 838);
    QCOMPARE(Int32At(file, 834), 840);
    QCOMPARE(ByteAt(file, 838), 5);
}

void TestFileWriter::entryPositionsIgnoreCaseAndStartEmpty()
{
    WriterFixture fx;
    QCOMPARE(Text(fx.Start()), QString());
    QCOMPARE(Text(fx.Entry(QStringLiteral("\\Mailbox\\Inbox"), ItemKind::Mail, 2)), QString());
    for (const char* key : {"\\Mailbox\\Inbox", "\\MAILBOX\\INBOX", "\\mailbox\\inbox", "\\mAiLbOx\\iNbOx"})
        QCOMPARE(fx.writer.GetEntryPosition(QString::fromLatin1(key)), 810 + 6 + 14);
    // 0 stands for "no such entry". It cannot be mistaken for a position, as the first possible
    // one is 816, for an empty key at 810.
    QCOMPARE(fx.writer.GetEntryPosition(QStringLiteral("\\Mailbox\\Sent")), 0);

    // A folder whose name differs only in case is another folder with a position of its own;
    // a third spelling then names neither of them.
    fx.writer.SetEntryPosition(QStringLiteral("\\MAILBOX\\inbox"), 4242);
    // An exact spelling wins over one that differs in case. The looser match counts only while a
    // single entry fits, which is why the all-lower-case key that was found above gives 0 once
    // there are two.
    QCOMPARE(fx.writer.GetEntryPosition(QStringLiteral("\\MAILBOX\\inbox")), 4242);
    QCOMPARE(fx.writer.GetEntryPosition(QStringLiteral("\\Mailbox\\Inbox")), 810 + 6 + 14);
    QCOMPARE(fx.writer.GetEntryPosition(QStringLiteral("\\mailbox\\inbox")), 0);
    // Setting a position again under the same spelling replaces the old one and does not add a
    // third entry.
    fx.writer.SetEntryPosition(QStringLiteral("\\MAILBOX\\inbox"), 4343);
    QCOMPARE(fx.writer.GetEntryPosition(QStringLiteral("\\MAILBOX\\inbox")), 4343);

    QCOMPARE(Text(fx.writer.Commit()), QString());
    // Opening is what clears the positions; they can still be read after Commit, as other tests
    // do. The file opened here is never committed and goes away with the fixture.
    QCOMPARE(Text(fx.writer.Open(fx.Path())), QString());
    QCOMPARE(fx.writer.GetEntryPosition(QStringLiteral("\\Mailbox\\Inbox")), 0);
    const Failure noEntry = fx.writer.PatchBlockOffset(QStringLiteral("\\Mailbox\\Inbox"));  // none in this file
    QVERIFY(noEntry);
    QVERIFY(noEntry->Description().contains(QLatin1String("\\Mailbox\\Inbox")));
}

void TestFileWriter::overLongKeyFailsWithoutAWrite()
{
    WriterFixture fx;
    QCOMPARE(Text(fx.Start()), QString());
    const QString key(256, QLatin1Char('k'));
    // 256 is one more than the length byte can hold. The key is refused as a whole and not
    // shortened, since two long keys could become equal when cut.
    QVERIFY(fx.writer.BeginFolderEntry(key, ItemKind::Mail, 1));
    QCOMPARE(fx.writer.Device().pos(), qint64(810));
    // Nothing was begun, so there is nothing to write either.
    QVERIFY(fx.writer.WriteFolderEntry());
    QCOMPARE(fx.writer.Device().pos(), qint64(810));
    QCOMPARE(fx.writer.GetEntryPosition(key), 0);
}

void TestFileWriter::failingHeaderOrTablesReturnTheReason_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("inHeader");
    // The header covers 0 to 80, so limits 0 and 20 stop it. Limit 400 falls within the table at
    // 270 to 645, and limit 805 lets in bytes 0 to 804 and refuses only the closing byte of the
    // last table.
    QTest::newRow("nothing fits") << 0 << true;
    QTest::newRow("in the title") << 20 << true;
    QTest::newRow("in the contact table") << 400 << false;
    QTest::newRow("last byte of the tables") << 805 << false;
}

void TestFileWriter::failingHeaderOrTablesReturnTheReason()
{
    QFETCH(int, limit);
    QFETCH(bool, inHeader);
    auto data = std::make_shared<QByteArray>();
    FileWriter writer(Failing(data, limit, 1));
    QCOMPARE(Text(writer.Open(QStringLiteral("Work.twf"))), QString());
    // Just one of the two steps may report the failure, and inHeader says which. When the header
    // has failed, the tables are not tried, because the device would have used up its one failure
    // and would accept them.
    const Failure header = writer.WriteHeader(kDay);
    QCOMPARE(Text(header), inHeader ? QStringLiteral("No space left on device") : QString());
    if (!header)
        QCOMPARE(Text(writer.WriteFieldTables()), QStringLiteral("No space left on device"));
    QVERIFY(writer.IsOpen());  // what to do with the file is the caller's choice
    writer.Discard();
    QVERIFY(!writer.IsOpen());
}

void TestFileWriter::failedEntryWriteIsWrittenAgainWhole()
{
    // The disk fills in the middle of the entry's key; room is made and the write repeated.
    auto data = std::make_shared<QByteArray>();
    // The limit of 819 lies inside the entry, which covers 810 to 827, so a failed attempt leaves
    // part of it in the data. Two failures are allowed, which makes the third attempt the first to
    // get through.
    FileWriter writer(Failing(data, 814 + 5, 2));
    QCOMPARE(Text(writer.Open(QStringLiteral("Work.twf"))), QString());
    QCOMPARE(Text(writer.WriteHeader(kDay)), QString());
    QCOMPARE(Text(writer.WriteFieldTables()), QString());
    QCOMPARE(Text(writer.WriteFolderCountPlaceholder()), QString());
    QCOMPARE(Text(writer.BeginFolderEntry(QStringLiteral("\\S\\Inbox"), ItemKind::Mail, 12)), QString());
    QCOMPARE(Text(writer.WriteFolderEntry()), QStringLiteral("No space left on device"));
    // The position is recorded only once the entry is completely written, so a failed attempt
    // cannot leave a position that a later patch would write to.
    QCOMPARE(writer.GetEntryPosition(QStringLiteral("\\S\\Inbox")), 0);
    QCOMPARE(Text(writer.WriteFolderEntry()), QStringLiteral("No space left on device"));
    // Begin is not called again: the prepared entry survives a failed write, and each attempt
    // starts once more at 810.
    QCOMPARE(Text(writer.WriteFolderEntry()), QString());
    QCOMPARE(Text(writer.PatchFolderCount(1)), QString());
    QCOMPARE(Text(writer.Commit()), QString());

    // A retry that went on after the partial bytes would make the file longer than 828 or repeat
    // the start of the entry.
    QCOMPARE(data->size(), 810 + 10 + 8);
    // Length 8, the key, kind 0, the count 12 in little-endian order and an offset of 0. The
    // explicit 18 is needed because the bytes contain zeros.
    QCOMPARE(data->mid(810), QByteArray("\x08\\S\\Inbox\x00\x0C\x00\x00\x00\x00\x00\x00\x00", 18));
    QCOMPARE(writer.GetEntryPosition(QStringLiteral("\\S\\Inbox")), 810 + 6 + 8);
}

void TestFileWriter::openFailureReturnsTheReason()
{
    WriterFixture fx;
    const QString path = fx.dir.filePath(QStringLiteral("missing/folder/Work.twf"));
    const Failure failure = fx.writer.Open(path);
    QVERIFY(failure);
    QVERIFY(failure->Description().contains(path));
    QVERIFY(!fx.writer.IsOpen());
}

void TestFileWriter::nothingOpenFailsEveryStep()
{
    FileWriter writer;
    QCOMPARE(Text(writer.WriteHeader(kDay)), QStringLiteral("No export file is open."));
    QCOMPARE(Text(writer.WriteFolderCountPlaceholder()), QStringLiteral("No export file is open."));
    // The other steps can return a Failure; Device() cannot, so it throws when nothing is open.
    QVERIFY_EXCEPTION_THROWN(writer.Device(), WriteError);
    // Success from Commit is therefore no proof that a file was placed, only that nothing went
    // wrong.
    QCOMPARE(Text(writer.Commit()), QString());  // nothing to put in place
}

void TestFileWriter::replacingLeavesNoOldByte()
{
    WriterFixture fx;
    // The old file is longer than the new one and made of a letter that the new one does not
    // contain, so a file overwritten in place and not cut to size would show.
    WriteOldFile(fx.Path(), QByteArray(5000, 'X'));
    QCOMPARE(Text(fx.WriteEmpty()), QString());
    const QByteArray file = fx.Contents();
    QCOMPARE(file.size(), 810);
    QVERIFY(!file.contains('X'));
    QCOMPARE(fx.FolderEntries(), QStringList{QStringLiteral("Work.twf")});
}

void TestFileWriter::discardKeepsTheOldFile_data()
{
    QTest::addColumn<bool>("explicitly");
    QTest::newRow("discarded") << true;
    QTest::newRow("writer goes away") << false;
}

void TestFileWriter::discardKeepsTheOldFile()
{
    QFETCH(bool, explicitly);
    WriterFixture fx;
    const QByteArray old = QByteArray("previous export ") + QByteArray(3000, 'X');
    WriteOldFile(fx.Path(), old);

    // Held by pointer so that the second row can destroy the writer in the middle of a run; the
    // destructor must have the same effect as Discard.
    auto writer = std::make_unique<FileWriter>();
    QCOMPARE(Text(writer->Open(fx.Path())), QString());
    QCOMPARE(Text(writer->WriteHeader(kDay)), QString());
    if (explicitly)
        writer->Discard();
    else
        writer.reset();

    QCOMPARE(fx.Contents(), old);
    QCOMPARE(fx.FolderEntries(), QStringList{QStringLiteral("Work.twf")});
}

void TestFileWriter::fileKeepsTheModeItReplaces_data()
{
    QTest::addColumn<WholeFile::Unnamed>("unnamed");
    QTest::addColumn<mode_t>("umask");
    QTest::addColumn<mode_t>("previous");  // 0: no file at the path
    QTest::addColumn<mode_t>("expected");
    for (const auto& [rowName, unnamed] : {std::pair{"unnamed", WholeFile::Unnamed::IfSupported},
                                          std::pair{"named", WholeFile::Unnamed::Never}}) {
        // Returns the row by reference so that the values can be streamed into it, in the order of
        // the columns: unnamed, umask, previous, expected.
        const auto row = [rowName](const char* what) -> QTestData& {
            return QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(rowName), QLatin1String(what))));
        };
        // A new file gets 0666 without the umask bits, so 022 gives 0644 and 077 gives 0600. In
        // the rows with a previous file, its mode is kept whatever the umask is.
        row("new file, umask 022") << unnamed << mode_t(022) << mode_t(0) << mode_t(0644);
        row("new file, umask 077") << unnamed << mode_t(077) << mode_t(0) << mode_t(0600);
        row("replaces 0644 under umask 077") << unnamed << mode_t(077) << mode_t(0644) << mode_t(0644);
        row("replaces 0600 under umask 022") << unnamed << mode_t(022) << mode_t(0600) << mode_t(0600);
        row("replaces 0640") << unnamed << mode_t(022) << mode_t(0640) << mode_t(0640);
    }
}

// A file a sync tool reads as another user stays readable to it after the next export; a new
// file gets what the user's umask gives.
void TestFileWriter::fileKeepsTheModeItReplaces()
{
    QFETCH(WholeFile::Unnamed, unnamed);
    QFETCH(mode_t, umask);
    QFETCH(mode_t, previous);
    QFETCH(mode_t, expected);
    WriterFixture fx(Temporaries(unnamed));
    if (previous != 0) {
        WriteOldFile(fx.Path(), "old");
        // The mode is set with chmod, which the umask does not affect; the mode given at creation
        // would depend on the umask of whoever runs the tests.
        QCOMPARE(::chmod(QFile::encodeName(fx.Path()).constData(), previous), 0);
    }
    // The umask belongs to the whole process. It is put back before the first check, because a
    // failing QCOMPARE returns at once and would leave the changed mask to later tests. The local
    // variable has the same name, hence the "::".
    const mode_t before = ::umask(umask);
    const QString written = Text(fx.WriteEmpty());
    ::umask(before);
    QCOMPARE(written, QString());
    // The mask removes the file type bits and keeps the permissions with the set-id and sticky
    // bits.
    QCOMPARE(ModeOf(fx.Path()) & 07777, expected);
    QCOMPARE(fx.FolderEntries(), QStringList{QStringLiteral("Work.twf")});
}

void TestFileWriter::linkAtThePathIsReplacedNotFollowed_data()
{
    QTest::addColumn<WholeFile::Unnamed>("unnamed");
    QTest::addColumn<bool>("dangling");
    QTest::newRow("unnamed temporary") << WholeFile::Unnamed::IfSupported << false;
    QTest::newRow("named temporary") << WholeFile::Unnamed::Never << false;
    QTest::newRow("link to nothing") << WholeFile::Unnamed::IfSupported << true;
}

// A link planted at the export path (in a shared sync folder, say) must not make the export
// overwrite or create the file it points to.
void TestFileWriter::linkAtThePathIsReplacedNotFollowed()
{
    QFETCH(WholeFile::Unnamed, unnamed);
    QFETCH(bool, dangling);
    // A folder of its own, so that the target lies outside the export folder and is reached only
    // through the link.
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("dotfile"));
    if (!dangling)
        WriteOldFile(target, "the user's own file");
    WriterFixture fx(Temporaries(unnamed));
    QVERIFY(QFile::link(target, fx.Path()));

    QCOMPARE(Text(fx.WriteEmpty()), QString());
    QVERIFY(S_ISREG(ModeOf(fx.Path())));
    QCOMPARE(fx.Contents().size(), 810);
    // In the dangling row the target must still be missing, as following the link would have
    // created it.
    QCOMPARE(QFile::exists(target), !dangling);
    if (!dangling) {
        QFile kept(target);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("the user's own file"));
    }
}

void TestFileWriter::staleTemporaryOfAKilledRunIsRemoved_data()
{
    AddTemporaryRows();
}

// A run killed while it wrote through a named temporary file leaves it; the next export to the
// same path removes it, and nothing that is not such a leftover.
void TestFileWriter::staleTemporaryOfAKilledRunIsRemoved()
{
    QFETCH(WholeFile::Unnamed, unnamed);
    WriterFixture fx(Temporaries(unnamed));
    const auto file = [&](const char* name) { return fx.dir.filePath(QString::fromLatin1(name)); };
    // A leftover is recognised by the export's own name, ".partial-" and a tail of exactly six
    // characters. The files below each miss one condition, or meet them all but are locked or a
    // link.
    WriteOldFile(file("Work.twf.partial-Kd83jQ"), "half an export");        // stale: removed
    WriteOldFile(file("Work.twf.partial-Kd83j"), "not of our making");       // too short a tail
    WriteOldFile(file("Work.twf.partial-Kd83jQ.bak"), "not of our making");  // longer
    WriteOldFile(file("Other.twf.partial-Kd83jQ"), "another export's");      // another path
    WriteOldFile(file("Work.twf.partial-Held01"), "a run still writing");    // locked: in use
    QVERIFY(QFile::link(file("Work.twf.partial-Kd83jQ.bak"), file("Work.twf.partial-Link01")));
    // A lock taken with flock belongs to the opened file, not to the process. The writer opens the
    // file anew and so meets this lock as it would that of another run, although both are in the
    // same process here.
    const int held = ::open(QFile::encodeName(file("Work.twf.partial-Held01")).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(held >= 0);
    QCOMPARE(flock(held, LOCK_EX), 0);

    QCOMPARE(Text(fx.WriteEmpty()), QString());
    ::close(held);
    // Listed in the sorted order that FolderEntries returns. The link stays although its name
    // fits, because it is not a regular file.
    QStringList expected{QStringLiteral("Other.twf.partial-Kd83jQ"), QStringLiteral("Work.twf"),
                         QStringLiteral("Work.twf.partial-Held01"), QStringLiteral("Work.twf.partial-Kd83j"),
                         QStringLiteral("Work.twf.partial-Kd83jQ.bak"), QStringLiteral("Work.twf.partial-Link01")};
    QCOMPARE(fx.FolderEntries(), expected);

    // Once the run that held it has gone, it is a leftover too.
    QCOMPARE(Text(fx.WriteEmpty()), QString());
    expected.removeOne(QStringLiteral("Work.twf.partial-Held01"));
    QCOMPARE(fx.FolderEntries(), expected);
}

void TestFileWriter::temporaryNameFitsAFileName()
{
    QCOMPARE(WholeFile::TemporaryPrefix("Work.twf"), QByteArray("Work.twf.partial-"));
    const QByteArray longest = QByteArray(251, 'n') + ".twf";
    // The random tail adds 6 characters, and a file name may have 255 bytes. For a name that
    // already uses all of them, the prefix is cut to 249: 240 bytes of the name and the 9 of
    // ".partial-".
    QCOMPARE(WholeFile::TemporaryPrefix(longest).size() + 6, 255);
    // 84 three-byte characters and ".twf": the cut falls before a whole character.
    const QByteArray wide = QString(84, QChar(0x6C34)).toUtf8() + ".twf";
    const QByteArray prefix = WholeFile::TemporaryPrefix(wide);
    QVERIFY(prefix.size() + 6 <= 255);
    // An incomplete sequence would decode to the replacement character and encode back to
    // different bytes, so the round trip shows it.
    QCOMPARE(QString::fromUtf8(prefix).toUtf8(), prefix);  // no character cut in two
    QVERIFY(prefix.endsWith(".partial-"));

    // A file under the longest name is written, and leaves nothing beside it.
    WriterFixture fx(Temporaries(WholeFile::Unnamed::Never));
    const QString name = QString(251, QLatin1Char('n')) + QLatin1String(".twf");
    QCOMPARE(Text(fx.Start(fx.dir.filePath(name))), QString());
    QCOMPARE(Text(fx.writer.PatchFolderCount(0)), QString());
    QCOMPARE(Text(fx.writer.Commit()), QString());
    QCOMPARE(fx.FolderEntries(), QStringList{name});
}

void TestFileWriter::failuresNameTheFile_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("reason");
    QTest::newRow("disk full at the end") << "full at the end" << "File too large";
    QTest::newRow("disk full while writing") << "full while writing" << "File too large";
    QTest::newRow("a folder at the path") << "folder at path" << "Is a directory";
}

// A full disk or an unwritable place says which file it is about, and leaves no temporary file.
void TestFileWriter::failuresNameTheFile()
{
    QFETCH(QString, situation);
    QFETCH(QString, reason);
    WriterFixture fx;
    Failure failure;
    if (situation.startsWith(QLatin1String("full"))) {
        // Found when the file is put in place, or by a write in the middle of the entries.
        const bool atEnd = situation == QLatin1String("full at the end");
        // The limit lives only inside this block; the checks after it run with the old limit
        // restored. An empty export has 810 bytes and so exceeds 600. The 3000 entries take 25 to
        // 28 bytes each, 82890 in all, far beyond 20000.
        const FileSizeLimit limit(atEnd ? 600 : 20000);
        const int entries = atEnd ? 0 : 3000;
        failure = fx.Start();
        for (int i = 0; !failure && i < entries; ++i)
            failure = fx.Entry(QStringLiteral("\\Store\\Folder %1").arg(i), ItemKind::Mail, 1);
        if (!failure)
            failure = fx.writer.PatchFolderCount(entries);
        if (!failure)
            failure = fx.writer.Commit();
        fx.writer.Discard();
    } else {
        QVERIFY(QDir(fx.dir.path()).mkdir(QStringLiteral("Work.twf")));
        // Starting succeeds although a folder has the name, since the bytes go to a temporary file
        // first; only putting it in place fails.
        QCOMPARE(Text(fx.Start()), QString());
        failure = fx.writer.Commit();
    }
    QVERIFY(failure);
    QVERIFY2(failure->Description().contains(fx.Path()) && failure->Description().contains(reason),
             qPrintable(failure->Description()));
    // The folder case makes no call to Discard, so a failed Commit has to close the writer by
    // itself.
    QVERIFY(!fx.writer.IsOpen());
    QVERIFY(!QDir(fx.dir.path()).entryList(QDir::Files | QDir::Hidden).join(u',').contains(QLatin1String("partial")));
}

void TestFileWriter::bytesArriveInOrderAcrossBuffers_data()
{
    AddTemporaryRows();
}

// Buffers written behind the caller, writes larger than a buffer and a patch made by seeking back
// all land where they were written.
void TestFileWriter::bytesArriveInOrderAcrossBuffers()
{
    QFETCH(WholeFile::Unnamed, unnamed);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Work.twf"));
    WholeFile::Options options;
    options.unnamed = unnamed;
    WholeFile file(path, options);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray expected;
    // Sizes just below, at and at twice 65536 are mixed with tiny and very large ones, so pieces
    // end before, on and beyond such boundaries. One round is 502856 bytes.
    const int sizes[] = {1, 700, 65535, 3, 200000, 40000, 65536, 9, 131072};
    for (int round = 0; round < 12; ++round) {
        for (const int size : sizes) {
            QByteArray piece(size, Qt::Uninitialized);
            // The letter depends on the position in the whole file and repeats every 23 bytes. As
            // 23 does not divide a power of two, a block written 65536 bytes too early or too late
            // is off by 9 letters and does not match.
            for (int i = 0; i < size; ++i)
                piece[i] = static_cast<char>('a' + (expected.size() + i) % 23);
            QCOMPARE(file.write(piece), qint64(size));
            expected += piece;
        }
        // The patch comes after six rounds, about 3 MB in, when the bytes at offset 10 have long
        // left the caller's hands, and six more rounds follow to show that writing goes on at the
        // right place.
        if (round == 5) {
            const qint64 end = file.pos();
            QVERIFY(file.seek(10));
            QCOMPARE(file.write("PATCH"), qint64(5));
            expected.replace(10, 5, "PATCH");
            QVERIFY(file.seek(end));
            // The size is that of the file and not the sum of all bytes written: the five patched
            // bytes do not count twice, and seeking back does not shorten it.
            QCOMPARE(file.WrittenSize(), end);
        }
    }
    QVERIFY2(file.commit(), qPrintable(file.errorString()));
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(written.readAll() == expected);
}

// A write that fails behind the caller (a full disk) fails a later write or the commit, naming
// the file, and places nothing; what it could not write is kept, so that a commit once there is
// room again places every byte that was accepted.
void TestFileWriter::failedWriteBehindIsToldAndKeepsWhatItCouldNotWrite()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Work.twf"));
    WriteOldFile(path, QByteArray(5000, 'X'));
    WholeFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray accepted;
    bool failed = false;
    {
        const FileSizeLimit limit(300000);
        // Until a write is refused: a few of the buffers written behind.
        for (int i = 0; i < 20000 && !failed; ++i) {
            const QByteArray piece(1000, static_cast<char>('a' + i % 26));
            // Only a piece taken in full counts as accepted. A refused piece must leave nothing
            // behind, because the final file is compared with the accepted bytes alone.
            failed = file.write(piece) != piece.size();
            if (!failed)
                accepted += piece;
        }
        // Commit is tried here only if no write was refused; either way the failure must have come
        // out before the limit is lifted.
        failed = failed || !file.commit();
        QVERIFY(failed);
        QVERIFY2(file.errorString().contains(path) && file.errorString().contains(QLatin1String("File too large")),
                 qPrintable(file.errorString()));
        // The failed run must not have touched the file at the path, which still has its 5000 old
        // bytes.
        QFile old(path);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray(5000, 'X'));
    }
    // The limit ended with the block above, so the same object can now write what it had kept.
    // This is a second commit if the first one was what failed.
    QVERIFY2(file.commit(), qPrintable(file.errorString()));
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(written.readAll() == accepted);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Work.twf")});
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include after it is
// required because a class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestFileWriter)
#include "tst_filewriter.moc"
