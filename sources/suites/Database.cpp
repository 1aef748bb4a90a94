#include "sources/suites/Database.h"

#include "outlook/Outlook.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>
#include <sqlite3.h>

namespace tw::suites {

namespace {

struct CloseDatabase {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;

struct FinishStatement {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

[[noreturn]] void Unreadable(const QString& file, const QString& why)
{
    throw outlook::Error(QStringLiteral("The database %1 cannot be read: %2").arg(file, why));
}

// The database as an immutable file: SQLite takes no lock and makes no journal beside it.
Database OpenInPlace(const QString& file)
{
    const QByteArray uri = QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toEncoded() + "?immutable=1";
    sqlite3* db = nullptr;
    const int opened = sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    Database held(db);
    if (opened != SQLITE_OK)
        Unreadable(file, QString::fromUtf8(sqlite3_errmsg(db)));
    return held;
}

// A copy of the database and its log in `scratch`, opened there: SQLite folds the log into
// the copy, never into the program's file.
Database OpenCopy(const QString& file, const QString& log, const QTemporaryDir& scratch)
{
    const QString copy = scratch.filePath(QStringLiteral("copy.db"));
    if (!QFile::copy(file, copy) || !QFile::copy(log, copy + QStringLiteral("-wal")))
        Unreadable(file, QStringLiteral("no copy of it could be made"));
    sqlite3* db = nullptr;
    const int opened = sqlite3_open_v2(QFile::encodeName(copy).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    Database held(db);
    if (opened != SQLITE_OK)
        Unreadable(file, QString::fromUtf8(sqlite3_errmsg(db)));
    return held;
}

std::vector<QByteArray> ReadRows(const QString& file, sqlite3* db, const char* query)
{
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(db, query, -1, &prepared, nullptr) != SQLITE_OK)
        Unreadable(file, QString::fromUtf8(sqlite3_errmsg(db)));
    const std::unique_ptr<sqlite3_stmt, FinishStatement> statement(prepared);
    std::vector<QByteArray> rows;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(prepared)) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(prepared, 0));
        rows.emplace_back(text, text != nullptr ? sqlite3_column_bytes(prepared, 0) : 0);
    }
    if (step != SQLITE_DONE)
        Unreadable(file, QString::fromUtf8(sqlite3_errmsg(db)));
    return rows;
}

}  // namespace

std::vector<QByteArray> ReadTextColumn(const QString& file, const char* query)
{
    if (!QFileInfo(file).isFile())
        Unreadable(file, QStringLiteral("it does not exist"));
    const QString log = file + QStringLiteral("-wal");
    if (QFileInfo(log).size() == 0)
        return ReadRows(file, OpenInPlace(file).get(), query);
    const QTemporaryDir scratch;
    if (!scratch.isValid())
        Unreadable(file, QStringLiteral("no temporary folder for a copy of it"));
    return ReadRows(file, OpenCopy(file, log, scratch).get(), query);
}

}  // namespace tw::suites
