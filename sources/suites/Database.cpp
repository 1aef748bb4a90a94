#include "sources/suites/Database.h"

#include "outlook/Outlook.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <csignal>
#include <pthread.h>
#include <sqlite3.h>

namespace tw::suites {

namespace {

[[noreturn]] void Unreadable(const QString& file, const QString& why)
{
    throw outlook::Error(QStringLiteral("The database %1 cannot be read: %2").arg(file, why));
}

// Holds off the signals that end a run while a copy exists on disk; one that comes meanwhile
// takes effect once the copy is gone.
class EndingSignalsHeld {
public:
    EndingSignalsHeld()
    {
        sigset_t ending;
        sigemptyset(&ending);
        for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
            sigaddset(&ending, signal);
        pthread_sigmask(SIG_BLOCK, &ending, &before_);
    }
    ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t before_;
};

// The log folded into the copy at `copy`: it is a database of no log after this.
bool FoldLog(const QString& copy)
{
    sqlite3* db = nullptr;
    const bool opened =
        sqlite3_open_v2(QFile::encodeName(copy).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    const bool folded =
        opened && sqlite3_exec(db, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return folded && !QFileInfo::exists(copy + QStringLiteral("-wal"));
}

DatabaseCopies::Copy MakeCopy(const QString& file, const QString& log)
{
    DatabaseCopies::Copy made;
    const qint64 logBytes = QFileInfo(log).size();
    if (logBytes > kMaxLogBytes || QFileInfo(file).size() > kMaxCopiedDatabaseBytes) {
        made.refused = QStringLiteral(
                           "The changes waiting in the log %1 were not read: the log is larger than %2 MB or its "
                           "database larger than %3 MB.")
                           .arg(log)
                           .arg(kMaxLogBytes / (1024 * 1024))
                           .arg(kMaxCopiedDatabaseBytes / (1024 * 1024));
        return made;
    }
    const EndingSignalsHeld held;
    QTemporaryDir dir;  // removed before the signals are let through
    const QString copy = dir.filePath(QStringLiteral("copy.db"));
    if (!dir.isValid() || !QFile::copy(file, copy) || !QFile::copy(log, copy + QStringLiteral("-wal"))
        || !FoldLog(copy)) {
        made.failed = QStringLiteral("no private copy of it could be made");
        return made;
    }
    QFile folded(copy);
    if (!folded.open(QIODevice::ReadOnly)) {
        made.failed = QStringLiteral("no private copy of it could be made");
        return made;
    }
    made.image = folded.readAll();
    if (made.image.isEmpty())
        made.failed = QStringLiteral("no private copy of it could be made");
    return made;
}

}  // namespace

const DatabaseCopies::Copy& DatabaseCopies::Of(const QString& file)
{
    const std::lock_guard lock(mutex_);
    const auto found = copies_.find(file);
    if (found != copies_.end())
        return found->second;
    return copies_.emplace(file, MakeCopy(file, file + QStringLiteral("-wal"))).first->second;
}

QString DatabaseCopies::LogLeftOut(const QString& file)
{
    const std::lock_guard lock(mutex_);
    const auto found = copies_.find(QFileInfo(file).absoluteFilePath());
    return found != copies_.end() ? found->second.refused : QString();
}

std::function<QString()> LogLeftOutOf(const QString& file, const std::shared_ptr<DatabaseCopies>& copies)
{
    return [file, copies] { return copies->LogLeftOut(file); };
}

ProgramDatabase::ProgramDatabase(const QString& file, DatabaseCopies* copies) : file_(file)
{
    const QFileInfo info(file);
    if (!info.isFile())
        Unreadable(file, QStringLiteral("it does not exist"));
    if (QFileInfo(file + QStringLiteral("-wal")).size() <= 0) {
        OpenInPlace();
        return;
    }
    DatabaseCopies own;
    const DatabaseCopies::Copy& copy = (copies != nullptr ? *copies : own).Of(info.absoluteFilePath());
    if (!copy.failed.isEmpty())
        Unreadable(file, copy.failed);
    if (copy.image.isEmpty()) {
        OpenInPlace();
        return;
    }
    image_ = copy.image;
    if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        Fail();
    // Read where it lies: the image is shared by every connection to the copy, and never written.
    auto* data = reinterpret_cast<unsigned char*>(const_cast<char*>(image_.constData()));
    if (sqlite3_deserialize(db_, "main", data, image_.size(), image_.size(), SQLITE_DESERIALIZE_READONLY) != SQLITE_OK)
        Fail();
}

void ProgramDatabase::OpenInPlace()
{
    const QString uri = QUrl::fromLocalFile(QFileInfo(file_).absoluteFilePath()).toString(QUrl::FullyEncoded)
                        + QStringLiteral("?immutable=1");
    if (sqlite3_open_v2(uri.toUtf8().constData(), &db_, SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_READONLY,
                        nullptr)
        != SQLITE_OK)
        Fail();
}

ProgramDatabase::~ProgramDatabase()
{
    // Every Query must be gone by now: sqlite3_close refuses while a statement is unfinalized. The
    // temporary copy is released only after this body, once the connection is closed.
    sqlite3_close(db_);
}

void ProgramDatabase::Fail() const
{
    Unreadable(file_, db_ != nullptr ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("out of memory"));
}

Query::Query(const ProgramDatabase& db, const char* sql) : db_(db)
{
    if (sqlite3_prepare_v2(db.Handle(), sql, -1, &statement_, nullptr) != SQLITE_OK)
        db.Fail();
}

Query::~Query()
{
    sqlite3_finalize(statement_);
}

Query& Query::Bind(int index, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    // Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy the text, since utf8 is gone
    // when Bind returns.
    if (sqlite3_bind_text(statement_, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        db_.Fail();
    return *this;
}

bool Query::Next()
{
    const int step = sqlite3_step(statement_);
    if (step != SQLITE_ROW && step != SQLITE_DONE)
        db_.Fail();
    return step == SQLITE_ROW;
}

QByteArray Query::Bytes(int column) const
{
    // The text is fetched before its length, because fetching may convert the value and change its
    // size. The bytes are copied, as SQLite's pointer does not outlast the next step; NULL gives
    // an empty array.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return text != nullptr ? QByteArray(text, sqlite3_column_bytes(statement_, column)) : QByteArray();
}

QString Query::Text(int column) const
{
    return QString::fromUtf8(Bytes(column));
}

std::optional<qint64> Query::Number(int column) const
{
    // Without this check NULL would read as 0.
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_int64(statement_, column);
}

std::vector<QByteArray> ReadTextColumn(const QString& file, const char* query, DatabaseCopies* copies)
{
    const ProgramDatabase db(file, copies);
    Query rows(db, query);
    std::vector<QByteArray> texts;
    while (rows.Next())
        texts.push_back(rows.Bytes(0));
    return texts;
}

}  // namespace tw::suites
