// The registry values over their real file: its documented form, its privacy, names compared
// without regard to case, and a file that is not ours left alone.

#include "settings/Registry.h"
#include "support/ScriptedUi.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace tw;
using tw::test::ScriptedUi;

namespace {

const QString kRoot = QStringLiteral("HKEY_LOCAL_MACHINE");
// The whole path is one name in the file. The backslashes do not open further levels.
const QString kKey = QStringLiteral("Software\\Microsoft\\Windows CE Services\\AutoStartOnConnect");

// Gives an empty array for a file that cannot be opened, the same as for an empty file. Where
// content is expected, the comparison that follows fails.
QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening for writing cuts an existing file to zero length. The file object is closed on return,
// so the bytes have been handed to the system before a store reads them.
bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Masks out the file type and keeps the permission bits with setuid, setgid and sticky. A path
// that cannot be examined gives 0, which matches none of the modes expected here.
mode_t Mode(const QString& path)
{
    struct stat facts {};
    return ::stat(QFile::encodeName(path).constData(), &facts) == 0 ? facts.st_mode & 07777 : 0;
}

}  // namespace

// Most tests write through a RegistryStore in a temporary folder of their own and then parse or
// compare the raw file, so they check what is on disk and not just what the store reads back. The
// last two go through the Registry functions, which add the message for the user.
class TestRegistry : public QObject {
    Q_OBJECT

private slots:
    void liesBesideTheSettingsFile()
    {
        QCOMPARE(RegistryStore::PathBeside(QStringLiteral("/home/u/.config/Quaymere/settings.db")),
                 QStringLiteral("/home/u/.config/Quaymere/registry.json"));
        // The folder comes from the environment, which must be set before the test program starts.
        // Unset, the variable reads as empty, and QDir takes that for the current folder.
        QCOMPARE(QFileInfo(RegistryStore::DefaultPath()).dir(),
                 QDir(qEnvironmentVariable("TIDEWELL_CONFIG_DIR")));
    }

    // The form the README documents, readable by any JSON tool; a private file in a private
    // folder made for it.
    void writesTheDocumentedForm()
    {
        QTemporaryDir dir;
        // The folder "config" does not exist yet, so the store has to create it before it can
        // write the file.
        const QString path = dir.filePath(QStringLiteral("config/registry.json"));
        RegistryStore registry(path);
        QVERIFY(registry.CreateKey(kRoot, kKey));
        QVERIFY(registry.SetValue(kRoot, kKey, QStringLiteral("Tidewell"), QStringLiteral("\"/opt/tw/tidewell\" /export")));

        // Three levels: the root, the key path, then value names with their texts. The quotes
        // inside the text must survive the JSON escaping.
        const QJsonObject expected{{kRoot, QJsonObject{{kKey, QJsonObject{{QStringLiteral("Tidewell"),
                                                                           QStringLiteral("\"/opt/tw/tidewell\" /export")}}}}}};
        QCOMPARE(QJsonDocument::fromJson(ReadBytes(path)).object(), expected);
        QCOMPARE(Mode(path), mode_t(0600));
        // The folder needs the execute bit that the file does without, since a folder cannot be
        // entered without it.
        QCOMPARE(Mode(QFileInfo(path).path()), mode_t(0700));
        QVERIFY(registry.Problem().isEmpty());
    }

    // A later writing in another case finds the first one and keeps its spelling.
    void namesIgnoreLetterCase()
    {
        QTemporaryDir dir;
        RegistryStore registry(dir.filePath(QStringLiteral("registry.json")));
        QVERIFY(registry.SetValue(kRoot, kKey, QStringLiteral("Tidewell"), QStringLiteral("one")));
        QVERIFY(registry.SetValue(kRoot.toLower(), kKey.toUpper(), QStringLiteral("TIDEWELL"), QStringLiteral("two")));
        // Reads with yet another mix of cases and gets the second text, so the later write changed
        // the existing value.
        QCOMPARE(registry.ReadValue(kRoot, kKey.toLower(), QStringLiteral("tidewell")), QStringLiteral("two"));

        const QJsonObject roots = QJsonDocument::fromJson(ReadBytes(registry.Path())).object();
        // One name is left at each of the three levels, in its first spelling. A store that
        // compared case would hold two roots here.
        QCOMPARE(roots.keys(), QStringList{kRoot});
        QCOMPARE(roots[kRoot].toObject().keys(), QStringList{kKey});
        QCOMPARE(roots[kRoot].toObject()[kKey].toObject().keys(), QStringList{QStringLiteral("Tidewell")});
    }

    void missingValuesReadAsNone()
    {
        QTemporaryDir dir;
        RegistryStore registry(dir.filePath(QStringLiteral("registry.json")));
        // There is no file at all yet. That counts as having no values and is not a problem to
        // report.
        QCOMPARE(registry.ReadValue(kRoot, kKey, QStringLiteral("Tidewell")), std::nullopt);
        QVERIFY(registry.Problem().isEmpty());
        QVERIFY(registry.CreateKey(kRoot, kKey));
        // Now the key exists but holds no value of this name. The result is again none, which
        // differs from a value that is an empty text.
        QCOMPARE(registry.ReadValue(kRoot, kKey, QStringLiteral("Tidewell")), std::nullopt);
        QVERIFY(registry.Problem().isEmpty());
    }

    // Whatever is not a value store of this form stays as it is, and every call says why.
    void leavesAForeignFileAlone_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("Tidewell=on\n");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("an array") << QByteArray("[]");
        QTest::newRow("a root that is text") << QByteArray(R"({"HKEY_LOCAL_MACHINE": "x"})");
        QTest::newRow("a value that is a number") << QByteArray(R"({"R": {"K": {"V": 1}}})");
    }
    void leavesAForeignFileAlone()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("registry.json"));
        QVERIFY(WriteBytes(path, content));
        RegistryStore registry(path);
        QCOMPARE(registry.ReadValue(kRoot, kKey, QStringLiteral("Tidewell")), std::nullopt);
        QVERIFY(registry.Problem().startsWith(path + QStringLiteral(" is not a value store")));
        QVERIFY(!registry.CreateKey(kRoot, kKey));
        QVERIFY(!registry.SetValue(kRoot, kKey, QStringLiteral("Tidewell"), QStringLiteral("-")));
        // Compared byte for byte after a read and two refused writes, so even a mere reformatting
        // would be noticed.
        QCOMPARE(ReadBytes(path), content);
    }

    // The message once, with its icon and title; nothing else is shown for the create.
    void aValueThatCannotBeWrittenIsReported()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("registry.json"));
        QVERIFY(QDir().mkdir(path));  // even root cannot put a file where a folder is
        RegistryStore registry(path);
        ScriptedUi ui;
        // Creating the key fails here as well, but silently; the user hears of it when the value
        // is set.
        Registry::CreateRegistryKey(registry, kRoot, kKey);
        QVERIFY(ui.Messages().empty());
        QVERIFY(!Registry::SetRegistryValue(registry, ui, kRoot, kKey, QStringLiteral("Tidewell"), QStringLiteral("-")));
        QCOMPARE(ui.Messages().size(), std::size_t(1));
        QCOMPARE(ui.Messages()[0].text, QStringLiteral("Cannot modify registry (no rights?)"));
        QCOMPARE(ui.Messages()[0].icon, MsgIcon::Critical);
        QCOMPARE(ui.Messages()[0].title, QStringLiteral("Tidewell"));
        // The user gets a fixed text, while the cause stays available from the store.
        QVERIFY(!registry.Problem().isEmpty());
    }

    // A value written over the one before replaces the file whole: the other values stay.
    void rewritingKeepsTheOtherValues()
    {
        QTemporaryDir dir;
        RegistryStore registry(dir.filePath(QStringLiteral("registry.json")));
        ScriptedUi ui;
        ui.ExpectNoMessages();
        QVERIFY(Registry::SetRegistryValue(registry, ui, kRoot, kKey, QStringLiteral("Other"), QStringLiteral("x")));
        QVERIFY(Registry::SetRegistryValue(registry, ui, kRoot, kKey, QStringLiteral("Tidewell"), QStringLiteral("a")));
        // Setting the same name again replaces "a" with "-" and must not disturb Other, which is
        // in the same key.
        QVERIFY(Registry::SetRegistryValue(registry, ui, kRoot, kKey, QStringLiteral("Tidewell"), QStringLiteral("-")));
        QCOMPARE(registry.ReadValue(kRoot, kKey, QStringLiteral("Other")), QStringLiteral("x"));
        QCOMPARE(registry.ReadValue(kRoot, kKey, QStringLiteral("Tidewell")), QStringLiteral("-"));
        // Hidden files are listed too, so a temporary file left over from the writing would make
        // this fail.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("registry.json")});
    }
};

// ScriptedUi takes the place of real dialogs, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
