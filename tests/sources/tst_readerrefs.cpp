// What the readers make of real files, against the reviewed reading kept beside each one.
//
// tests/data/<reader>/ holds inputs (files other projects publish as test data, and the sample
// store's own) and, for each input NAME.EXT, NAME.ref.json: the folders its export holds, each
// record as twfdump prints it. Every input is exported alone, the way a user's export goes: a
// store of one folder holding the file, linked through the data sources, walked, checked and
// written by the real record writers, then read back by the file's reader; the attachment files
// saved beside it go with the reading, by size and digest.
//
// A change in a reader shows here as a difference from its reference; the actual reading is kept
// in the build folder beside the test (READER-NAME.actual.json) for a diff. When the change is
// meant, TIDEWELL_WRITE_REFS=1 writes the new references into the source folder, to be read by
// eye before they are committed. Without it the test never writes a reference.

#include "export/ExportCommand.h"
#include "format/ExportReader.h"
#include "records/modExportBin.h"
#include "sources/OpenStores.h"
#include "tests/e2e/WindowlessRun.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <ctime>

using namespace tw;

namespace {

const QString kStoreName = QStringLiteral("Refs");
// Every copied input gets this time as its last change, so that a reader which falls back on
// the file's times reads the same day in every checkout.
const QDateTime kFileTime(QDate(2026, 1, 20), QTime(8, 15));

QString DataDir()
{
    return QStringLiteral(TIDEWELL_READER_DATA);
}

bool IsInput(const QFileInfo& file)
{
    return file.isFile() && !file.fileName().endsWith(QLatin1String(".ref.json"))
           && file.fileName() != QLatin1String("README.md");
}

QString RefPathOf(const QString& input)
{
    const QFileInfo info(input);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".ref.json"));
}

// Where the input goes in the store: an mbox file is a folder itself, any other file lies in a
// folder of its own; a winmail.dat reaches the program only inside a mail, and goes there.
QString PlaceOf(const QString& store, const QFileInfo& input)
{
    if (input.suffix() == QLatin1String("mbox"))
        return QDir(store).filePath(input.fileName());
    const QString name =
        input.suffix() == QLatin1String("dat") ? input.completeBaseName() + QStringLiteral(".eml") : input.fileName();
    return QDir(store).filePath(input.completeBaseName() + QLatin1Char('/') + name);
}

// A plain mail with the winmail.dat as its attachment, as Outlook sends one.
QByteArray MailCarrying(const QByteArray& winmail)
{
    return "From: Anna <anna@example.com>\nTo: Bob <bob@example.com>\nSubject: Packed attachments\n"
           "Date: Tue, 20 Jan 2026 08:15:00 +0100\nMIME-Version: 1.0\n"
           "Content-Type: multipart/mixed; boundary=\"packed\"\n\n"
           "--packed\nContent-Type: text/plain; charset=us-ascii\n\nThe files are attached.\n"
           "--packed\nContent-Type: application/ms-tnef; name=\"winmail.dat\"\n"
           "Content-Disposition: attachment; filename=\"winmail.dat\"\nContent-Transfer-Encoding: base64\n\n"
           + winmail.toBase64() + "\n--packed--\n";
}

bool CopyInput(const QFileInfo& input, const QString& place)
{
    QDir().mkpath(QFileInfo(place).absolutePath());
    if (input.suffix() == QLatin1String("dat")) {
        QFile winmail(input.filePath());
        QFile mail(place);
        if (!winmail.open(QIODevice::ReadOnly) || !mail.open(QIODevice::WriteOnly))
            return false;
        mail.write(MailCarrying(winmail.readAll()));
    } else if (!QFile::copy(input.filePath(), place)) {
        return false;
    }
    QFile copy(place);
    return copy.open(QIODevice::ReadWrite) && copy.setPermissions(QFile::ReadOwner | QFile::WriteOwner)
           && copy.setFileTime(kFileTime, QFileDevice::FileModificationTime);
}

// A record as twfdump prints it, without its offset: that depends on the folder's key and on
// the records before it, and would make one change show in every later record.
QJsonObject WithoutOffsets(QJsonObject json)
{
    json.remove(QStringLiteral("offset"));
    json.remove(QStringLiteral("blockOffset"));
    return json;
}

const QString kBirthTime = QStringLiteral("{the file's birth time}");

QString DateText(const QDateTime& time)
{
    return time.toLocalTime().toString(QStringLiteral("dd/MM/yyyy hh:mm"));
}

// A copy's birth time is the moment of the test: a field that holds it says so instead.
QJsonObject WithCopyTimes(QJsonObject fields, const QString& place)
{
    const QDateTime born = QFileInfo(place).birthTime();
    if (!born.isValid())
        return fields;
    for (auto field = fields.begin(); field != fields.end(); ++field)
        if (field.value().toString() == DateText(born))
            field.value() = kBirthTime;
    return fields;
}

// The reference as this file system reads it: where it keeps no birth time, the source takes
// the file's last change for one.
QByteArray ExpectedHere(QByteArray ref, const QString& place)
{
    if (!QFileInfo(place).birthTime().isValid())
        ref.replace(kBirthTime.toUtf8(), DateText(kFileTime).toUtf8());
    return QJsonDocument::fromJson(ref).toJson();
}

QJsonObject Reading(const twf::FileData& file, const ExportSummary& summary, const QString& place)
{
    const QJsonObject whole = twf::ExportFileJson(file);
    QJsonArray folders;
    for (const QJsonValue& folder : whole.value(QStringLiteral("folders")).toArray()) {
        QJsonObject entry = WithoutOffsets(folder.toObject());
        QJsonArray records;
        for (const QJsonValue& record : entry.value(QStringLiteral("records")).toArray()) {
            QJsonObject json = WithoutOffsets(record.toObject());
            json.insert(QStringLiteral("fields"),
                        WithCopyTimes(json.value(QStringLiteral("fields")).toObject(), place));
            records.append(json);
        }
        entry.insert(QStringLiteral("records"), records);
        folders.append(entry);
    }
    QJsonObject reading{{QStringLiteral("folders"), folders}};
    QJsonArray warnings;
    for (const ExportWarning& warning : summary.warnings)
        warnings.append(warning.Text());
    if (!warnings.isEmpty())
        reading.insert(QStringLiteral("warnings"), warnings);
    return reading;
}

// The attachment files saved beside the export file, each with its size and digest: what a
// mail's attachments (a winmail.dat's files among them) hold, not only their names.
QJsonObject AttachmentFiles(const QString& exportPath)
{
    const QFileInfo exported(exportPath);
    QJsonObject files;
    for (const QFileInfo& file :
         exported.dir().entryInfoList({exported.completeBaseName() + QStringLiteral("_*")}, QDir::Files, QDir::Name)) {
        QFile saved(file.filePath());
        if (!saved.open(QIODevice::ReadOnly))
            continue;
        const QByteArray digest = QCryptographicHash::hash(saved.readAll(), QCryptographicHash::Sha256).toHex();
        files.insert(file.fileName(), QJsonObject{{QStringLiteral("bytes"), file.size()},
                                                  {QStringLiteral("sha256"), QString::fromLatin1(digest)}});
    }
    return files;
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// The first line in which two printed readings differ, for the failure's message.
QString FirstDifference(const QByteArray& expected, const QByteArray& actual)
{
    const QList<QByteArray> want = expected.split('\n');
    const QList<QByteArray> got = actual.split('\n');
    for (int i = 0; i < qMax(want.size(), got.size()); ++i) {
        const QByteArray a = want.value(i), b = got.value(i);
        if (a != b)
            return QStringLiteral("line %1: expected %2, got %3")
                .arg(i + 1)
                .arg(QString::fromUtf8(a.trimmed()), QString::fromUtf8(b.trimmed()));
    }
    return {};
}

}  // namespace

class TestReaderRefs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void readsAsReferenced_data();
    void readsAsReferenced();
    void everyReferenceHasItsInput();
};

// The references hold local times in this zone, however the test is started.
void TestReaderRefs::initTestCase()
{
    qputenv("TZ", "Europe/Amsterdam");
    tzset();
}

void TestReaderRefs::readsAsReferenced_data()
{
    QTest::addColumn<QString>("input");
    QDirIterator inputs(DataDir(), QDir::Files, QDirIterator::Subdirectories);
    QStringList found;
    while (inputs.hasNext())
        if (IsInput(QFileInfo(inputs.next())))
            found << inputs.filePath();
    found.sort();
    QVERIFY2(!found.isEmpty(), qPrintable(DataDir()));
    for (const QString& path : found)
        QTest::newRow(qPrintable(QDir(DataDir()).relativeFilePath(path))) << path;
}

void TestReaderRefs::readsAsReferenced()
{
    QFETCH(QString, input);
    test::WindowlessRun run(kStoreName, kFileTime);
    QVERIFY(run.dir.isValid());
    const QString store = run.dir.filePath(kStoreName);
    const QString place = PlaceOf(store, QFileInfo(input));
    QVERIFY2(CopyInput(QFileInfo(input), place), qPrintable(place));
    QVERIFY(WriteFile(QDir(store).filePath(QStringLiteral("displayname")), kStoreName.toUtf8()));

    QVERIFY(BrowseOutlook(run.treeCtx, [&] { return outlook::OpenStores({store}); }));
    run.CheckAll();
    ProfileOptions options;
    options.Att = CheckState::Checked;
    options.AttSize = QStringLiteral("1000");
    options.AutoRefresh = CheckState::Checked;
    WindowlessExportHost host(options);
    ExportCommand command(run.treeCtx, run.settings, run.clock, MakeExportBin, host);
    const ExportResult result = command.DoExport(true);
    QVERIFY2(result == ExportResult::Completed, qPrintable(command.Summary().ending));

    QFile exported(command.Summary().path);
    QVERIFY2(exported.open(QIODevice::ReadOnly), qPrintable(exported.fileName()));
    QJsonObject reading = Reading(twf::ReadExportFile(exported.readAll()), command.Summary(), place);
    if (const QJsonObject files = AttachmentFiles(exported.fileName()); !files.isEmpty())
        reading.insert(QStringLiteral("attachmentFiles"), files);
    const QByteArray actual = QJsonDocument(reading).toJson();

    const QString refPath = RefPathOf(input);
    if (qEnvironmentVariableIntValue("TIDEWELL_WRITE_REFS") == 1) {
        QVERIFY2(WriteFile(refPath, actual), qPrintable(refPath));
        qInfo("wrote %s", qPrintable(refPath));
        return;
    }
    QFile ref(refPath);
    QVERIFY2(ref.open(QIODevice::ReadOnly), qPrintable(QStringLiteral("no reference %1").arg(refPath)));
    const QByteArray expected = ExpectedHere(ref.readAll(), place);
    if (expected != actual) {
        const QString kept =
            QDir::current().filePath(QFileInfo(input).dir().dirName() + QLatin1Char('-')
                                     + QFileInfo(input).completeBaseName() + QStringLiteral(".actual.json"));
        WriteFile(kept, actual);
        QFAIL(qPrintable(QStringLiteral("%1 reads otherwise (%2); the reading is in %3")
                             .arg(QDir(DataDir()).relativeFilePath(input), FirstDifference(expected, actual), kept)));
    }
}

// A reference whose input is gone would never be read again.
void TestReaderRefs::everyReferenceHasItsInput()
{
    QDirIterator refs(DataDir(), {QStringLiteral("*.ref.json")}, QDir::Files, QDirIterator::Subdirectories);
    while (refs.hasNext()) {
        const QFileInfo ref(refs.next());
        const QString base = ref.fileName().chopped(int(qstrlen(".ref.json")));
        const QStringList inputs = ref.dir().entryList({base + QStringLiteral(".*")}, QDir::Files);
        QVERIFY2(inputs.size() >= 2, qPrintable(QStringLiteral("%1 has no input beside it").arg(ref.filePath())));
    }
}

QTEST_GUILESS_MAIN(TestReaderRefs)
#include "tst_readerrefs.moc"
