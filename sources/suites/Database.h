#pragma once

// A PIM program's SQLite file, read while the program may be running: never locked, never
// written, its journal files left alone.

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
class QTemporaryDir;

namespace tw::suites {

// The database opened so that the program, running or not, never notices. Without changes
// waiting in its write-ahead log, the file itself is read as immutable, which takes no lock and
// creates no shared-memory or journal file beside it. With changes waiting, the database and its
// log are copied into a private directory and the copy is read, so that those changes count and
// the program's own log and lock files are left alone. Throws outlook::Error naming the file when
// it cannot be opened.
class ProgramDatabase {
public:
    explicit ProgramDatabase(const QString& file);
    ~ProgramDatabase();
    ProgramDatabase(const ProgramDatabase&) = delete;
    ProgramDatabase& operator=(const ProgramDatabase&) = delete;

    sqlite3* Handle() const { return db_; }
    // Throws outlook::Error naming the file, with SQLite's last message.
    [[noreturn]] void Fail() const;

private:
    QString file_;
    std::unique_ptr<QTemporaryDir> copy_;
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

// The first column of every row of `query` over the database `file`, as text.
std::vector<QByteArray> ReadTextColumn(const QString& file, const char* query);

}  // namespace tw::suites
