#include "SettingsStore.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {

namespace {

constexpr int kBusyTimeoutMs = 10000;

// One table; a row is one key. The folded copies make names compare without regard to case for
// all of Unicode (SQLite's own NOCASE knows only ASCII); the names as written keep the case of
// their first writing. seq only grows, so it orders keys by first writing: an update keeps the
// row, a removed key written again gets a new, higher seq.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS settings ("
    " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
    " section TEXT NOT NULL,"
    " section_folded TEXT NOT NULL,"
    " key TEXT NOT NULL,"
    " key_folded TEXT NOT NULL,"
    " value TEXT NOT NULL,"
    " UNIQUE (section_folded, key_folded));"
    "PRAGMA user_version = 1;";
constexpr int kSchemaVersion = 1;

QString Fold(const QString& name)
{
    return name.toCaseFolded();
}

QString ColumnText(sqlite3_stmt* stmt, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(stmt, column));
}

// Creates the folder (0700) where it is missing. Existing folders are left as they are.
bool MakeFolder(const QString& folder)
{
    QDir dir(folder);
    if (dir.exists())
        return true;
    if (!MakeFolder(QFileInfo(dir.absolutePath()).path()))
        return false;
    const QByteArray native = QFile::encodeName(dir.absolutePath());
    return ::mkdir(native.constData(), 0700) == 0 || errno == EEXIST;
}

// Creates the file with mode 0600 before SQLite opens it; SQLite gives its WAL and shared-memory
// files the same mode.
bool CreatePrivateFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

QString ErrnoText()
{
    return qt_error_string(errno);
}

// What is wrong with an existing file before SQLite is let near it (SQLite would rewrite the
// header of any file it is given): not a plain file, unreadable or unwritable, or not an
// SQLite database at all. Empty when it may be opened (a file of no bytes is a new one).
QString CheckExistingFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat facts {};
    if (::lstat(native.constData(), &facts) != 0)
        return {};
    if (S_ISLNK(facts.st_mode))
        return QStringLiteral("is a symbolic link, which the program does not follow");
    if (!S_ISREG(facts.st_mode))
        return QStringLiteral("is not a file");
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return QStringLiteral("cannot be read: ") + ErrnoText();
    char header[16] = {};
    const ssize_t got = ::read(fd, header, sizeof header);
    const QString readError = got < 0 ? ErrnoText() : QString();
    ::close(fd);
    if (got < 0)
        return QStringLiteral("cannot be read: ") + readError;
    if (got > 0 && (got < static_cast<ssize_t>(sizeof header) || memcmp(header, "SQLite format 3", 16) != 0))
        return QStringLiteral("is not a settings database: it is not an SQLite database file");
    if (::access(native.constData(), W_OK) != 0)
        return QStringLiteral("cannot be written: ") + ErrnoText();
    return {};
}

}  // namespace

struct SettingsStore::Impl {
    QString path;
    QString problem;  // what is wrong with the file; empty when it is in use
    sqlite3* db = nullptr;
    std::map<const char*, sqlite3_stmt*> statements;  // by the address of their SQL literal
    int batchDepth = 0;
    bool batchOpen = false;  // the outer batch's transaction is running

    ~Impl()
    {
        for (auto& [sql, stmt] : statements)
            sqlite3_finalize(stmt);
        if (db)
            sqlite3_close(db);
    }

    // A prepared statement, reset and with its bindings cleared; null when SQLite refuses it.
    sqlite3_stmt* Statement(const char* sql)
    {
        if (!db)
            return nullptr;
        auto it = statements.find(sql);
        if (it == statements.end()) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
                sqlite3_finalize(stmt);
                return nullptr;
            }
            it = statements.emplace(sql, stmt).first;
        }
        sqlite3_reset(it->second);
        sqlite3_clear_bindings(it->second);
        return it->second;
    }

    static void Bind(sqlite3_stmt* stmt, int index, const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        // A null pointer would bind SQL NULL; an empty text stays an empty text.
        sqlite3_bind_text(stmt, index, utf8.isEmpty() ? "" : utf8.constData(), utf8.size(),
                          SQLITE_TRANSIENT);
    }

    bool Exec(const char* sql) { return db && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    // Set-up statements may meet another process setting up the same file at the same moment;
    // some of them (the journal mode) do not wait on the busy handler, so wait here.
    bool ExecPatiently(const char* sql)
    {
        for (int waited = 0; waited < kBusyTimeoutMs; waited += 20) {
            const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
            if (rc == SQLITE_OK)
                return true;
            if ((rc & 0xff) != SQLITE_BUSY && (rc & 0xff) != SQLITE_LOCKED)
                return false;
            QThread::msleep(20);
        }
        return false;
    }

    // Opens the file, or says what is wrong with it (and then leaves it as it was).
    QString OpenFile()
    {
        const QFileInfo info(path);
        if (!MakeFolder(info.path()))
            return QStringLiteral("cannot be created: its folder %1 cannot be made").arg(info.path());
        if (const QString wrong = CheckExistingFile(path); !wrong.isEmpty())
            return wrong;
        if (!CreatePrivateFile(path))
            return QStringLiteral("cannot be created: ") + ErrnoText();
        const QByteArray native = QFile::encodeName(path);
        if (sqlite3_open_v2(native.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW,
                            nullptr) != SQLITE_OK) {
            const QString why = QStringLiteral("cannot be opened: ") + QString::fromUtf8(sqlite3_errmsg(db));
            Close();
            return why;
        }
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        if (const QString wrong = CheckSchema(); !wrong.isEmpty()) {
            Close();
            return wrong;
        }
        if (!ExecPatiently("PRAGMA journal_mode = WAL") || !Exec("PRAGMA synchronous = NORMAL")
            || !ExecPatiently("BEGIN IMMEDIATE"))
            return Unopened();
        if (!Exec(kSchema)) {
            Exec("ROLLBACK");
            return Unopened();
        }
        return Exec("COMMIT") ? QString() : Unopened();
    }

    QString Unopened()
    {
        const QString why = QStringLiteral("cannot be opened: ") + QString::fromUtf8(sqlite3_errmsg(db));
        Close();
        return why;
    }

    // Whether the database is whole and ours: one table "settings" of the documented columns
    // and schema version 1, or nothing at all yet (a new file).
    QString CheckSchema()
    {
        QStringList check;
        int rc = Query("PRAGMA quick_check", check);
        if ((rc & 0xff) == SQLITE_NOTADB)
            return QStringLiteral("is not a settings database: ") + QString::fromUtf8(sqlite3_errstr(rc));
        if (rc != SQLITE_OK)
            return QStringLiteral("is damaged: ") + QString::fromUtf8(sqlite3_errmsg(db));
        if (check != QStringList{QStringLiteral("ok")})
            return QStringLiteral("is damaged: ") + check.value(0);
        QStringList tables;
        QStringList version;
        QStringList columns;
        rc = Query("SELECT name FROM sqlite_master WHERE type IN ('table', 'view')"
                   " AND name NOT LIKE 'sqlite!_%' ESCAPE '!'", tables);
        if (rc == SQLITE_OK)
            rc = Query("PRAGMA user_version", version);
        if (rc == SQLITE_OK)
            rc = Query("SELECT name FROM pragma_table_info('settings') ORDER BY cid", columns);
        if (rc != SQLITE_OK)
            return QStringLiteral("cannot be read: ") + QString::fromUtf8(sqlite3_errmsg(db));
        const int schema = version.value(0).toInt();
        if (tables.isEmpty() && schema == 0)
            return {};
        if (!tables.contains(QStringLiteral("settings")))
            return QStringLiteral("is not a settings database: it holds no table of settings (another "
                                  "program's database?)");
        if (schema > kSchemaVersion)
            return QStringLiteral("was written by a later version of the program (schema %1, this one knows %2)")
                .arg(schema)
                .arg(kSchemaVersion);
        const QStringList expected{QStringLiteral("seq"), QStringLiteral("section"), QStringLiteral("section_folded"),
                                   QStringLiteral("key"), QStringLiteral("key_folded"), QStringLiteral("value")};
        if (schema != kSchemaVersion || columns != expected)
            return QStringLiteral("holds settings in a form this program does not know (schema %1, columns %2)")
                .arg(schema)
                .arg(columns.join(QStringLiteral(", ")));
        return {};
    }

    // Runs a query and collects its first column as text; the SQLite result code.
    int Query(const char* sql, QStringList& rows)
    {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        while (rc == SQLITE_OK) {
            const int step = sqlite3_step(stmt);
            if (step == SQLITE_ROW)
                rows << ColumnText(stmt, 0);
            else
                rc = step == SQLITE_DONE ? SQLITE_OK : step;
            if (step != SQLITE_ROW)
                break;
        }
        sqlite3_finalize(stmt);
        return rc;
    }

    // The store for a session whose file cannot be used: everything works, nothing is kept.
    void OpenInMemory()
    {
        if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK
            || !Exec(kSchema))
            Close();
    }

    bool Close()
    {
        for (auto& [sql, stmt] : statements)
            sqlite3_finalize(stmt);
        statements.clear();
        sqlite3_close(db);
        db = nullptr;
        return false;
    }

    // Runs one write: inside the running batch, or as a transaction of its own that waits for
    // other writers first, so that two programs writing at once lose nothing.
    template <typename F>
    bool Write(F&& write)
    {
        if (batchOpen)
            return write();
        if (!Exec("BEGIN IMMEDIATE"))
            return false;
        if (!write()) {
            Exec("ROLLBACK");
            return false;
        }
        if (Exec("COMMIT"))
            return true;
        Exec("ROLLBACK");
        return false;
    }

    // Runs a statement to its end; the number of rows it changed, or -1 on failure.
    int Run(sqlite3_stmt* stmt)
    {
        if (!stmt)
            return -1;
        const int rc = sqlite3_step(stmt);
        const int changed = rc == SQLITE_DONE ? sqlite3_changes(db) : -1;
        sqlite3_reset(stmt);
        return changed;
    }
};

QString SettingsStore::DefaultPath()
{
    QString folder = qEnvironmentVariable("TIDEWELL_CONFIG_DIR");
    if (folder.isEmpty()) {
        QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (base.isEmpty() || QDir::isRelativePath(base))
            base = QDir::homePath() + QStringLiteral("/.config");
        folder = base + QStringLiteral("/Quaymere");
    }
    return QDir(folder).filePath(QStringLiteral("settings.db"));
}

SettingsStore::SettingsStore(const QString& path) : impl_(std::make_unique<Impl>())
{
    impl_->path = path;
    const QString wrong = impl_->OpenFile();
    if (!wrong.isEmpty()) {
        impl_->problem = QStringLiteral("The settings file %1 %2.").arg(QDir::toNativeSeparators(path), wrong);
        impl_->OpenInMemory();
    }
}

QString SettingsStore::Problem() const
{
    return impl_->problem;
}

SettingsStore::~SettingsStore() = default;

QString SettingsStore::Path() const
{
    return impl_->path;
}

QString SettingsStore::ReadSetting(const QString& section, const QString& key,
                                   const QString& defaultValue) const
{
    sqlite3_stmt* stmt = impl_->Statement(
        "SELECT value FROM settings WHERE section_folded = ?1 AND key_folded = ?2");
    if (!stmt)
        return defaultValue;
    Impl::Bind(stmt, 1, Fold(section));
    Impl::Bind(stmt, 2, Fold(key));
    QString value = defaultValue;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        value = ColumnText(stmt, 0);
    sqlite3_reset(stmt);
    return value;
}

bool SettingsStore::WriteSetting(const QString& section, const QString& key, const QString& value)
{
    // A new key of an existing section takes the section's name as first written.
    sqlite3_stmt* stmt = impl_->Statement(
        "INSERT INTO settings (section, section_folded, key, key_folded, value)"
        " VALUES (coalesce((SELECT section FROM settings WHERE section_folded = ?2 LIMIT 1), ?1),"
        "         ?2, ?3, ?4, ?5)"
        " ON CONFLICT (section_folded, key_folded) DO UPDATE SET value = excluded.value");
    if (!stmt)
        return false;
    Impl::Bind(stmt, 1, section);
    Impl::Bind(stmt, 2, Fold(section));
    Impl::Bind(stmt, 3, key);
    Impl::Bind(stmt, 4, Fold(key));
    Impl::Bind(stmt, 5, value);
    return impl_->Write([&] { return impl_->Run(stmt) == 1; });
}

bool SettingsStore::RemoveSetting(const QString& section, const QString& key)
{
    sqlite3_stmt* stmt =
        impl_->Statement("DELETE FROM settings WHERE section_folded = ?1 AND key_folded = ?2");
    if (!stmt)
        return false;
    Impl::Bind(stmt, 1, Fold(section));
    Impl::Bind(stmt, 2, Fold(key));
    return impl_->Write([&] { return impl_->Run(stmt) > 0; });
}

bool SettingsStore::RemoveSection(const QString& section)
{
    sqlite3_stmt* stmt = impl_->Statement("DELETE FROM settings WHERE section_folded = ?1");
    if (!stmt)
        return false;
    Impl::Bind(stmt, 1, Fold(section));
    return impl_->Write([&] { return impl_->Run(stmt) > 0; });
}

QList<SettingsStore::Entry> SettingsStore::ListSection(const QString& section) const
{
    QList<Entry> entries;
    sqlite3_stmt* stmt =
        impl_->Statement("SELECT key, value FROM settings WHERE section_folded = ?1 ORDER BY seq");
    if (!stmt)
        return entries;
    Impl::Bind(stmt, 1, Fold(section));
    while (sqlite3_step(stmt) == SQLITE_ROW)
        entries.append({ColumnText(stmt, 0), ColumnText(stmt, 1)});
    sqlite3_reset(stmt);
    return entries;
}

SettingsStore::Batch::Batch(SettingsStore& store) : store_(store)
{
    Impl& impl = *store_.impl_;
    if (impl.batchDepth++ == 0)
        impl.batchOpen = impl.Exec("BEGIN IMMEDIATE");
}

SettingsStore::Batch::~Batch()
{
    Impl& impl = *store_.impl_;
    if (--impl.batchDepth > 0 || !impl.batchOpen)
        return;
    impl.batchOpen = false;
    if (!impl.Exec("COMMIT"))
        impl.Exec("ROLLBACK");
}

}  // namespace tw
