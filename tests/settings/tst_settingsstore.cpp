/*
 * Runs SettingsStore against real SQLite files in one temporary directory and checks what it gives
 * back, what it leaves on disk and what it does when the file cannot be used. init() clears the
 * usual store file before each test function and data row, so the tests share the directory but
 * not their settings. Where lasting storage matters, a test closes its store at the end of an
 * inner block and then looks again through a new store, the raw SQLite API or the file's bytes.
 * The concurrency test adds two writer processes on the same path.
 */
#include "settings/Keys.h"
#include "settings/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tw;
using Entry = SettingsStore::Entry;

namespace {

// Sets an environment variable for one scope and puts the old value back.
class EnvVar {
public:
    // A null value unsets the variable, while an empty but non-null one sets it to the empty
    // string. The name is kept as a bare pointer, so it has to outlive the object; the tests pass
    // literals.
    EnvVar(const char* name, const QString& value) : name_(name), had_(qEnvironmentVariableIsSet(name))
    {
        old_ = qgetenv(name);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toLocal8Bit());
    }
    ~EnvVar()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    // Tells an unset variable from an empty one. Without it the destructor would put back an empty
    // value and leave a variable defined that was not there before.
    bool had_;
    QByteArray old_;
};

// A path that cannot be opened, such as a folder or an unreadable file, gives a fixed marker
// instead of a failure, so a before-and-after comparison works for these cases as well.
QByteArray ReadAt(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void WriteAt(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// Gives 0 when stat fails, which matches none of the modes the tests expect. The mask drops the
// file type bits: a regular file's 0100600 becomes 0600.
mode_t ModeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

}  // namespace

class TestSettingsStore : public QObject {
    Q_OBJECT

private:
    // One directory serves the whole run and goes away with the test object. A test that puts
    // something else than the store file here leaves it for later tests unless it cleans up
    // itself.
    QTemporaryDir dir_;
    QString Path() const { return dir_.filePath(QStringLiteral("settings.db")); }

private slots:
    void init()
    {
        // The side files go together with the database, because SQLite could take a leftover
        // journal or write-ahead log as belonging to the next database of the same name. Removing
        // a file that is not there just returns false, which is fine here.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            QFile::remove(Path() + QLatin1String(suffix));
    }

    // A null QString in a row means that the variable is unset, as EnvVar reads it. The config
    // directory is used as it stands, while the other two bases get a Quaymere folder below them.
    void defaultPath_data()
    {
        QTest::addColumn<QString>("configDir");
        QTest::addColumn<QString>("xdg");
        QTest::addColumn<QString>("expected");
        const QString home = QDir::homePath();
        QTest::newRow("config dir wins") << QStringLiteral("/tmp/tw") << QStringLiteral("/x")
                                         << QStringLiteral("/tmp/tw/settings.db");
        QTest::newRow("xdg") << QString() << QStringLiteral("/x")
                             << QStringLiteral("/x/Quaymere/settings.db");
        QTest::newRow("home") << QString() << QString()
                              << home + QStringLiteral("/.config/Quaymere/settings.db");
        // The XDG rules accept absolute paths only, so "rel" has to count as unset and lead to the
        // same result as the row before.
        QTest::newRow("relative xdg ignored")
            << QString() << QStringLiteral("rel") << home + QStringLiteral("/.config/Quaymere/settings.db");
    }
    void defaultPath()
    {
        QFETCH(QString, configDir);
        QFETCH(QString, xdg);
        QFETCH(QString, expected);
        // Both guards put the environment back when the function is left, also when the comparison
        // fails and returns early, so no row sees the variables of another.
        EnvVar a("TIDEWELL_CONFIG_DIR", configDir);
        EnvVar b("XDG_CONFIG_HOME", xdg);
        QCOMPARE(SettingsStore::DefaultPath(), expected);
    }

    void missingGivesDefault()
    {
        SettingsStore store(Path());
        QCOMPARE(store.ReadSetting(QStringLiteral("Settings"), QStringLiteral("LastProfile")), QString());
        // No default is passed here: ReadKey has to supply the one that belongs to the key,
        // whereas the plain ReadSetting above falls back to an empty string.
        QCOMPARE(keys::ReadKey(store, keys::SectionSettings, keys::AttExtFilterList),
                 QStringLiteral("doc;xls;mdb;gif;tif;jpg;htm;html;txt;me;lst"));
        QVERIFY(store.ListSection(QStringLiteral("Nowhere")).isEmpty());
        // Removing returns whether there was something to remove, so an unknown section gives
        // false without being an error.
        QVERIFY(!store.RemoveSetting(QStringLiteral("Nowhere"), QStringLiteral("x")));
        QVERIFY(!store.RemoveSection(QStringLiteral("Nowhere")));
    }

    void namesIgnoreCase_data()
    {
        QTest::addColumn<QString>("writeSection");
        QTest::addColumn<QString>("writeKey");
        QTest::addColumn<QString>("readSection");
        QTest::addColumn<QString>("readKey");
        auto s = [](const char* t) { return QString::fromUtf8(t); };
        QTest::newRow("last profile") << s("settings") << s("lastprofile") << s("Settings") << s("LastProfile");
        QTest::newRow("sync path") << s("Profile_Work") << s("SyncPath") << s("PROFILE_work") << s("Syncpath");
        // Folding has to cover all of Unicode. SQLite's own NOCASE compares only A to Z without
        // case and would keep "Äpfel" and "äPFEL" apart.
        QTest::newRow("umlaut key") << s("Settings") << s("Äpfel") << s("settings") << s("äPFEL");
        QTest::newRow("umlaut section") << s("Profile_Übung") << s("Att") << s("profile_üBUNG") << s("att");
        // Lowercasing letter by letter is not enough here: capital Σ becomes σ, but the word ends
        // in ς, which is lowercase already and would stay different. Case folding maps all three
        // to σ.
        QTest::newRow("greek final sigma") << s("Σ") << s("ΟΔΟΣ") << s("σ") << s("οδος");
        QTest::newRow("cyrillic folder key") << s("P") << s("\\Почта\\Входящие") << s("p") << s("\\ПОЧТА\\входящие");
    }
    void namesIgnoreCase()
    {
        QFETCH(QString, writeSection);
        QFETCH(QString, writeKey);
        QFETCH(QString, readSection);
        QFETCH(QString, readKey);
        SettingsStore store(Path());
        QVERIFY(store.WriteSetting(writeSection, writeKey, QStringLiteral("first")));
        QCOMPARE(store.ReadSetting(readSection, readKey, QStringLiteral("missing")), QStringLiteral("first"));
        // Writing under the other spelling replaces the one entry.
        QVERIFY(store.WriteSetting(readSection, readKey, QStringLiteral("second")));
        // The list is asked for by the first spelling and must hold one entry: the key as it was
        // first written, with the value that came in under the second spelling.
        QCOMPARE(store.ListSection(writeSection), (QList<Entry>{{writeKey, QStringLiteral("second")}}));
        QVERIFY(store.RemoveSetting(readSection, readKey));
        QVERIFY(store.ListSection(writeSection).isEmpty());
    }

    // The limits of the matching: case is ignored, but accents and spaces count. "Apfel" and
    // "Äpfel" are two keys, and "S " with its trailing space is a section of its own, so names
    // must be neither stripped of accents nor trimmed.
    void differentNamesStayApart()
    {
        SettingsStore store(Path());
        store.WriteSetting(QStringLiteral("S"), QStringLiteral("Apfel"), QStringLiteral("1"));
        store.WriteSetting(QStringLiteral("S"), QStringLiteral("Äpfel"), QStringLiteral("2"));
        store.WriteSetting(QStringLiteral("S "), QStringLiteral("Apfel"), QStringLiteral("3"));
        QCOMPARE(store.ReadSetting(QStringLiteral("s"), QStringLiteral("apfel")), QStringLiteral("1"));
        QCOMPARE(store.ReadSetting(QStringLiteral("s"), QStringLiteral("äpfel")), QStringLiteral("2"));
        QCOMPARE(store.ReadSetting(QStringLiteral("s "), QStringLiteral("apfel")), QStringLiteral("3"));
    }

    // Entries are listed in the order of their first writing, so an overwrite has to update the
    // row in place. Deleting and inserting instead would move SyncPath behind Att in the first
    // comparison and take over the new spelling.
    void firstWrittenOrder()
    {
        SettingsStore store(Path());
        const QString sec = QStringLiteral("Profile_Work");
        store.WriteSetting(sec, QStringLiteral("SyncPath"), QStringLiteral("/a/"));
        store.WriteSetting(sec, QStringLiteral("Periods"), QStringLiteral("2"));
        store.WriteSetting(sec, QStringLiteral("Att"), QStringLiteral("0"));
        // An entry of another section between the writes must neither show up in the list nor
        // disturb its order.
        store.WriteSetting(QStringLiteral("Other"), QStringLiteral("x"), QStringLiteral("y"));
        // Rewritten under another spelling: one entry, first case, first place.
        store.WriteSetting(sec, QStringLiteral("Syncpath"), QStringLiteral("/b/"));
        QCOMPARE(store.ListSection(sec), (QList<Entry>{{QStringLiteral("SyncPath"), QStringLiteral("/b/")},
                                                       {QStringLiteral("Periods"), QStringLiteral("2")},
                                                       {QStringLiteral("Att"), QStringLiteral("0")}}));
        // Removed and written again: last, in the case of the new writing.
        store.RemoveSetting(sec, QStringLiteral("SYNCPATH"));
        store.WriteSetting(sec, QStringLiteral("syncPath"), QStringLiteral("/c/"));
        QCOMPARE(store.ListSection(sec), (QList<Entry>{{QStringLiteral("Periods"), QStringLiteral("2")},
                                                       {QStringLiteral("Att"), QStringLiteral("0")},
                                                       {QStringLiteral("syncPath"), QStringLiteral("/c/")}}));
    }

    void arbitraryText_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("folder path") << QStringLiteral("\\Personal Folders\\Inbox") << QStringLiteral("True");
        // An empty value is still a stored entry: reading it must give the empty string and not
        // the default, which is why the test passes "default" as the fallback.
        QTest::newRow("empty value") << QStringLiteral("Work") << QString();
        QTest::newRow("empty key") << QString() << QStringLiteral("v");
        // Quotes and a semicolon would end the literal or the statement if the name were pasted
        // into SQL text, so this row holds only while names and values travel as data.
        QTest::newRow("quotes") << QStringLiteral("a'b\"c; DROP TABLE settings; --") << QStringLiteral("'");
        QTest::newRow("lines") << QStringLiteral("a\nb") << QStringLiteral("x\r\ny");
        // These characters lie outside the basic plane: a surrogate pair in QString, four bytes in
        // UTF-8. Folding and conversion must not split them.
        QTest::newRow("astral") << QString::fromUtf8("\\Mail\\\xF0\x9F\x93\xAB") << QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("percent and underscore") << QStringLiteral("100%_x") << QStringLiteral("%");
    }
    void arbitraryText()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        const QString sec = QStringLiteral("Profile_A b\\c");
        {
            SettingsStore store(Path());
            QVERIFY(store.WriteSetting(sec, key, value));
            QCOMPARE(store.ReadSetting(sec, key, QStringLiteral("default")), value);
            // A pattern character in a name matches only itself.
            QCOMPARE(store.ReadSetting(sec, key + QLatin1Char('x'), QStringLiteral("default")),
                     QStringLiteral("default"));
        }
        // The first store is closed by now, so this list comes from the file. It also shows that
        // reading the longer key above added no entry.
        SettingsStore reopened(Path());
        QCOMPARE(reopened.ListSection(sec), (QList<Entry>{{key, value}}));
    }

    void removeSection()
    {
        SettingsStore store(Path());
        store.WriteSetting(QStringLiteral("Profile_Work"), QStringLiteral("Att"), QStringLiteral("1"));
        store.WriteSetting(QStringLiteral("Profile_Work"), QStringLiteral("\\S\\Inbox"), QStringLiteral("True"));
        // The section that must survive. It shares the prefix "Profile_" and the key "Att" with
        // the removed one, so a removal that matched too much would show here.
        store.WriteSetting(QStringLiteral("Profile_Home"), QStringLiteral("Att"), QStringLiteral("0"));
        QVERIFY(store.RemoveSection(QStringLiteral("PROFILE_WORK")));
        QVERIFY(store.ListSection(QStringLiteral("Profile_Work")).isEmpty());
        QCOMPARE(store.ReadSetting(QStringLiteral("Profile_Work"), QStringLiteral("Att"), QStringLiteral("d")),
                 QStringLiteral("d"));
        QCOMPARE(store.ReadSetting(QStringLiteral("Profile_Home"), QStringLiteral("Att")), QStringLiteral("0"));
        QVERIFY(!store.RemoveSection(QStringLiteral("Profile_Work")));
    }

    void persistsAndIsPrivate()
    {
        // Neither "new" nor "deeper" exists, so the store has to create the folders itself. The
        // path lies outside what init() removes.
        const QString path = dir_.filePath(QStringLiteral("new/deeper/settings.db"));
        {
            SettingsStore store(path);
            QCOMPARE(store.Path(), path);
            QVERIFY(store.WriteSetting(QStringLiteral("Settings"), QStringLiteral("LastProfile"),
                                       QStringLiteral("Work")));
        }
        // The modes are compared exactly. With a common umask of 022 a plainly created file would
        // get 0644 and a folder 0755, so the store has to narrow both itself.
        QCOMPARE(ModeOf(path), mode_t(0600));
        QCOMPARE(ModeOf(QFileInfo(path).path()), mode_t(0700));
        SettingsStore reopened(path);
        QCOMPARE(reopened.ReadSetting(QStringLiteral("settings"), QStringLiteral("lastprofile")),
                 QStringLiteral("Work"));
    }

    // The schema a user reads with sqlite3, as the README describes it.
    void schemaAsDocumented()
    {
        {
            SettingsStore store(Path());
            store.WriteSetting(QStringLiteral("Profiles"), QStringLiteral("Work"), QString());
            store.WriteSetting(QStringLiteral("profiles"), QStringLiteral("Home"), QString());
        }
        // Looks at the table without SettingsStore, so a change of column names, folding or order
        // fails here even if the store still understands its own file. Read-only opening keeps the
        // check from creating or altering anything.
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(Path()).constData(), &db, SQLITE_OPEN_READONLY, nullptr),
                 SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db,
                                    "SELECT section, section_folded, key, key_folded, value FROM settings"
                                    " ORDER BY seq",
                                    -1, &stmt, nullptr),
                 SQLITE_OK);
        QStringList rows;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            QStringList row;
            for (int c = 0; c < 5; ++c)
                row << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)));
            rows << row.join(QLatin1Char('|'));
        }
        // The statement has to go before the connection: sqlite3_close refuses with SQLITE_BUSY
        // while a statement is still open.
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        // The second write named the section "profiles", yet its row carries "Profiles": a section
        // keeps the spelling of its first entry. The bar at the end of each row comes from the
        // empty value in the fifth column.
        QCOMPARE(rows, (QStringList{QStringLiteral("Profiles|profiles|Work|work|"),
                                    QStringLiteral("Profiles|profiles|Home|home|")}));
    }

    void batch()
    {
        SettingsStore store(Path());
        // A second connection to the same file, opened before the batch starts, so it can watch
        // from outside what has been committed.
        SettingsStore other(Path());
        const QString sec = QStringLiteral("Profile_Big");
        {
            SettingsStore::Batch outer(store);
            for (int i = 0; i < 2000; ++i)
                QVERIFY(store.WriteSetting(sec, QStringLiteral("\\S\\F%1").arg(i), QStringLiteral("True")));
            {
                // The end of this inner block must not commit. If it did, the other connection
                // would see 1999 entries at the check below instead of none.
                SettingsStore::Batch inner(store);
                QVERIFY(store.RemoveSetting(sec, QStringLiteral("\\S\\F0")));
            }
            // Inside: the writer sees its writes; the other connection still sees nothing, the
            // inner batch having joined the outer transaction.
            QCOMPARE(store.ListSection(sec).size(), 1999);
            QVERIFY(other.ListSection(sec).isEmpty());
        }
        // Leaving the outer block commits everything at once: 2000 writes less the one removal. F0
        // is the removed key, so the list now begins with F1.
        QCOMPARE(other.ListSection(sec).size(), 1999);
        QCOMPARE(other.ListSection(sec).first().first, QStringLiteral("\\S\\F1"));
    }

    void unusableStore()
    {
        // A folder that cannot exist: the problem is told, reads give defaults, and what the
        // session writes lives only as long as the session.
        QFile blocker(dir_.filePath(QStringLiteral("plainfile")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The path runs through a plain file, so its parent can never be made a directory,
        // whatever the permissions. That makes the failure certain even for the superuser.
        const QString path = dir_.filePath(QStringLiteral("plainfile/settings.db"));
        SettingsStore store(path);
        QVERIFY2(store.Problem().startsWith(QStringLiteral("The settings file ") + path + QStringLiteral(" cannot be created")),
                 qPrintable(store.Problem()));
        QCOMPARE(store.ReadSetting(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("d")),
                 QStringLiteral("d"));
        {
            // A batch has to work on the fallback store as well, so that callers need not ask
            // first whether the file could be used.
            SettingsStore::Batch batch(store);
            QVERIFY(store.WriteSetting(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("v")));
        }
        QCOMPARE(store.ReadSetting(QStringLiteral("s"), QStringLiteral("k")), QStringLiteral("v"));
        QVERIFY(store.RemoveSection(QStringLiteral("S")));
        QVERIFY(store.ListSection(QStringLiteral("S")).isEmpty());
        QVERIFY(QFileInfo(blocker.fileName()).isFile());
    }

    // A file that is not a store of ours, or not a sound one, is never written: the problem
    // names it and says what is wrong, and the session runs on defaults in memory.
    void unusableFileIsLeftAlone_data()
    {
        QTest::addColumn<QString>("kind");
        // A piece of the message that tells this cause from the others. The test also checks that
        // the message starts with the path.
        QTest::addColumn<QString>("what");
        QTest::newRow("damaged") << "damaged" << "is damaged";
        QTest::newRow("cut short") << "cut short" << "is damaged";
        QTest::newRow("not a database") << "text" << "is not a settings database";
        QTest::newRow("another program's database") << "foreign" << "holds no table of settings";
        QTest::newRow("settings of another form") << "other columns" << "in a form this program does not know";
        QTest::newRow("a later schema") << "later schema" << "later version of the program (schema 2";
        QTest::newRow("unreadable") << "unreadable" << "cannot be read: Permission denied";
        QTest::newRow("read-only") << "read-only" << "cannot be written: Permission denied";
        QTest::newRow("a folder") << "folder" << "is not a file";
        QTest::newRow("a link") << "link" << "is a symbolic link";
    }

    void unusableFileIsLeftAlone()
    {
        QFETCH(QString, kind);
        QFETCH(QString, what);
        const QByteArray native = QFile::encodeName(Path());
        // Opens with SQLite's default flags, which create a missing file. The kinds that do not
        // start from one of our stores get their database this way.
        const auto sql = [&](const char* statements) {
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(native.constData(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, statements, nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        };
        // Lets the edit work on the whole content in memory and writes it back. After readAll the
        // position is at the end, so without the seek the shortened file would begin with a gap of
        // zero bytes. A missing file is created and the edit starts from nothing.
        const auto rewrite = [&](const std::function<void(QByteArray&)>& edit) {
            QFile file(Path());
            QVERIFY(file.open(QIODevice::ReadWrite));
            QByteArray bytes = file.readAll();
            edit(bytes);
            file.resize(0);
            file.seek(0);
            file.write(bytes);
        };
        // These kinds begin as a sound store with 200 entries, so that the later change is the
        // only thing wrong with them and there is enough content to damage.
        if (kind == QLatin1String("damaged") || kind == QLatin1String("cut short") || kind == QLatin1String("later schema")
            || kind == QLatin1String("unreadable") || kind == QLatin1String("read-only")) {
            {
                SettingsStore ours(Path());
                for (int i = 0; i < 200; ++i)
                    ours.WriteSetting(QStringLiteral("Profile_Work"), QStringLiteral("\\S\\F%1").arg(i), QStringLiteral("True"));
            }
            sql("PRAGMA journal_mode = DELETE");  // one file, so that the bytes below are the whole store
        }
        // Both edits leave the SQLite header at the start of the file as it was. The file still
        // looks like a database, and the store has to find the damage further in.
        if (kind == QLatin1String("damaged"))
            rewrite([](QByteArray& b) { b.replace(4096, 200, QByteArray(200, '\x5a')); });
        else if (kind == QLatin1String("cut short"))
            rewrite([](QByteArray& b) { b.truncate(b.size() - 4096); });
        else if (kind == QLatin1String("text"))
            rewrite([](QByteArray& b) { b = "[Settings]\nLastProfile=Work\n"; });
        else if (kind == QLatin1String("foreign"))
            sql("CREATE TABLE contacts (name TEXT, phone TEXT); INSERT INTO contacts VALUES ('Ann', '1')");
        else if (kind == QLatin1String("other columns"))
            sql("CREATE TABLE settings (k TEXT, v TEXT); PRAGMA user_version = 1");
        else if (kind == QLatin1String("later schema"))
            sql("PRAGMA user_version = 2");
        else if (kind == QLatin1String("unreadable") || kind == QLatin1String("read-only")) {
            // The superuser can read and write the file whatever its mode, so the store would open
            // normally and report no problem.
            if (::geteuid() == 0)
                QSKIP("permissions do not bind the superuser");
            QFile::setPermissions(Path(), kind == QLatin1String("unreadable") ? QFile::WriteOwner : QFile::ReadOwner);
        } else if (kind == QLatin1String("folder"))
            QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("settings.db")));
        else if (kind == QLatin1String("link")) {
            WriteAt(dir_.filePath(QStringLiteral("elsewhere.db")), "anything");
            QVERIFY(QFile::link(dir_.filePath(QStringLiteral("elsewhere.db")), Path()));
        }

        // Taken after the file is prepared and before the store opens it. Hidden names are
        // included, so a journal, a backup or any other file left beside the store makes the later
        // comparison fail.
        const QStringList before = QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        const QByteArray bytes = ReadAt(Path());
        {
            SettingsStore store(Path());
            QVERIFY2(store.Problem().startsWith(QStringLiteral("The settings file ") + Path() + u' ')
                         && store.Problem().contains(what),
                     qPrintable(store.Problem()));
            QCOMPARE(store.ReadSetting(QStringLiteral("Settings"), QStringLiteral("LastProfile"), QStringLiteral("none")),
                     QStringLiteral("none"));
            QVERIFY(store.ListSection(QStringLiteral("Profile_Work")).isEmpty());
            // Writing still succeeds and can be read back, but only in memory; the comparisons
            // after the block show that nothing reached the file, not even on closing.
            QVERIFY(store.WriteSetting(QStringLiteral("Settings"), QStringLiteral("LastProfile"), QStringLiteral("Home")));
            QCOMPARE(store.ReadSetting(QStringLiteral("Settings"), QStringLiteral("LastProfile")), QStringLiteral("Home"));
        }
        QCOMPARE(QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        QCOMPARE(ReadAt(Path()), bytes);
        QFile::setPermissions(Path(), QFile::ReadOwner | QFile::WriteOwner);
        // init() removes files only and could not clear the folder of the "folder" row, which
        // would then stand in the way of the next row. For the other kinds this call simply fails.
        QDir(dir_.path()).rmdir(QStringLiteral("settings.db"));
        QFile::remove(dir_.filePath(QStringLiteral("elsewhere.db")));
    }

    // Files that are no problem: one of no bytes (a run that ended before its first write)
    // and a database that holds nothing yet become the store.
    void newFilesBecomeTheStore_data()
    {
        QTest::addColumn<bool>("emptyDatabase");
        QTest::newRow("no bytes") << false;
        QTest::newRow("an empty database") << true;
    }

    void newFilesBecomeTheStore()
    {
        QFETCH(bool, emptyDatabase);
        if (emptyDatabase) {
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(Path()).constData(), &db), SQLITE_OK);
            // Opening alone writes nothing, as SQLite creates the content when it is first needed.
            // VACUUM makes it write a valid database without any table.
            QCOMPARE(sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        } else {
            WriteAt(Path(), QByteArray());
        }
        {
            SettingsStore store(Path());
            QCOMPARE(store.Problem(), QString());
            QVERIFY(store.WriteSetting(QStringLiteral("Settings"), QStringLiteral("LastProfile"), QStringLiteral("Work")));
        }
        // A fresh store reads the value back, which shows that the write went to the file and not
        // to the memory fallback.
        QCOMPARE(SettingsStore(Path()).ReadSetting(QStringLiteral("Settings"), QStringLiteral("LastProfile")),
                 QStringLiteral("Work"));
    }

    void twoProgramsWriteAtOnce()
    {
        constexpr int kCount = 300;
        QProcess a, b;
        a.setProcessChannelMode(QProcess::ForwardedChannels);
        b.setProcessChannelMode(QProcess::ForwardedChannels);
        const QString writer = QStringLiteral(TW_SETTINGS_WRITER);
        // Each writer gets the path, its own key prefix and the count. The prefixes keep the keys
        // apart, so none of the three can overwrite another's entry and a lost write shows as a
        // missing key.
        a.start(writer, {Path(), QStringLiteral("a"), QString::number(kCount)});
        b.start(writer, {Path(), QStringLiteral("b"), QString::number(kCount)});
        // Opened while the two others may be starting on the same, still missing file, so creating
        // the store is part of the contest too.
        SettingsStore store(Path());
        // This program writes too, inside a batch, while the two others run.
        {
            // SQLite lets one connection write at a time. The 300 writes here form one
            // transaction, and the writers have to wait for it rather than fail.
            SettingsStore::Batch batch(store);
            for (int i = 0; i < kCount; ++i)
                QVERIFY(store.WriteSetting(QStringLiteral("shared"), QStringLiteral("c-%1").arg(i),
                                           QString::number(i)));
        }
        QVERIFY(a.waitForFinished(120000));
        QVERIFY(b.waitForFinished(120000));
        QCOMPARE(a.exitStatus(), QProcess::NormalExit);
        QCOMPARE(a.exitCode(), 0);
        QCOMPARE(b.exitStatus(), QProcess::NormalExit);
        QCOMPARE(b.exitCode(), 0);

        QSet<QString> keys;
        for (const Entry& e : store.ListSection(QStringLiteral("SHARED"))) {
            // The part after the dash must equal the value: "c-17" holds "17". A value that ended
            // up under another key would be caught here.
            QCOMPARE(e.second, e.first.section(QLatin1Char('-'), 1));
            keys.insert(e.first);
        }
        // Three prefixes times 300 gives 900 different keys. The loop below then checks each by
        // name, so a stray key cannot make up for a missing one.
        QCOMPARE(keys.size(), 3 * kCount);
        for (int i = 0; i < kCount; ++i)
            for (const char* p : {"a", "b", "c"})
                QVERIFY(keys.contains(QStringLiteral("%1-%2").arg(QLatin1String(p)).arg(i)));
    }
};

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
