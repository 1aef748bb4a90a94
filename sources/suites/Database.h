#pragma once

// A PIM program's SQLite file, read while the program may be running: never locked, never
// written, its journal files left alone.

#include <QByteArray>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tw::suites {

// A log or database larger than these is no PIM program's: its changes are not copied.
inline constexpr qint64 kMaxLogBytes = 64LL * 1024 * 1024;
inline constexpr qint64 kMaxCopiedDatabaseBytes = 256LL * 1024 * 1024;

// The private copies of a program's databases that have changes waiting in their write-ahead
// logs, each made once, the first time it is opened: the database and its log are copied into a
// private directory, the log is folded into the copy there, the copy is taken into memory and
// the directory removed at once, with the signals that end a run held off meanwhile, so that
// no copy is left behind however the run ends. Shared by every folder of a store.
class DatabaseCopies {
public:
    struct Copy {
        QByteArray image;  // the database with its log folded in; empty when not copied
        QString refused;   // why the log is left out (too large); the file is then read without it
        QString failed;    // why no copy could be made
    };
    // Safe to call from any thread.
    const Copy& Of(const QString& file);
    // Why the log of `file` was left out when it was read; empty when it was not.
    QString LogLeftOut(const QString& file);

private:
    std::mutex mutex_;
    std::map<QString, Copy> copies_;
};

// The database opened so that the program, running or not, never notices. Without changes
// waiting in its write-ahead log, the file itself is read as immutable, which takes no lock and
// creates no shared-memory or journal file beside it. With changes waiting, the private copy of
// `copies` is read (one of its own without), so that those changes count and the program's own
// log and lock files are left alone; a log too large to copy is left out. Throws outlook::Error
// naming the file when it cannot be opened.
class ProgramDatabase {
public:
    explicit ProgramDatabase(const QString& file, DatabaseCopies* copies = nullptr);
    ~ProgramDatabase();
    ProgramDatabase(const ProgramDatabase&) = delete;
    ProgramDatabase& operator=(const ProgramDatabase&) = delete;

    sqlite3* Handle() const { return db_; }
    // Throws outlook::Error naming the file, with SQLite's last message.
    [[noreturn]] void Fail() const;

private:
    void OpenInPlace();

    QString file_;
    QByteArray image_;  // the copy read, kept while the connection reads it
    sqlite3* db_ = nullptr;
};

// One fixed statement of ours, its parameters bound, its rows read in turn. A failing step
// throws as ProgramDatabase::Fail does.
class Query {
public:
    Query(const ProgramDatabase& db, const char* sql);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Query& Bind(int index, const QString& value);
    bool Next();
    QString Text(int column) const;
    QByteArray Bytes(int column) const;
    std::optional<qint64> Number(int column) const;

private:
    const ProgramDatabase& db_;
    sqlite3_stmt* statement_ = nullptr;
};

// What a table over the database `file` read through `copies` tells of a log it left out.
std::function<QString()> LogLeftOutOf(const QString& file, const std::shared_ptr<DatabaseCopies>& copies);

// The first column of every row of `query` over the database `file`, as text.
std::vector<QByteArray> ReadTextColumn(const QString& file, const char* query, DatabaseCopies* copies = nullptr);

}  // namespace tw::suites
