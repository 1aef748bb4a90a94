/*
 * Reads another program's SQLite file without writing to it. ProgramDatabase opens the file in
 * place, or a temporary copy when its write-ahead log holds data. A Query prepares one statement
 * on that connection; Bind fills its parameters, and Next must return true before the column
 * readers are used. Failures throw an outlook::Error that names the original file, even when the
 * copy was open.
 */
#include "sources/suites/Database.h"

#include "outlook/Outlook.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <sqlite3.h>

namespace tw::suites {

namespace {

[[noreturn]] void Unreadable(const QString& file, const QString& why)
{
    throw outlook::Error(QStringLiteral("The database %1 cannot be read: %2").arg(file, why));
}

}  // namespace

ProgramDatabase::ProgramDatabase(const QString& file) : file_(file)
{
    const QFileInfo info(file);
    if (!info.isFile())
        Unreadable(file, QStringLiteral("it does not exist"));
    const QString log = file + QStringLiteral("-wal");
    QString uri;
    int flags = SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    // The size is 0 for a missing log too. A copied log must be named after the copy with -wal
    // added, as SQLite finds it by that name.
    if (QFileInfo(log).size() > 0) {
        copy_ = std::make_unique<QTemporaryDir>();
        const QString copy = copy_->filePath(QStringLiteral("copy.db"));
        if (!copy_->isValid() || !QFile::copy(file, copy) || !QFile::copy(log, copy + QStringLiteral("-wal")))
            Unreadable(file, QStringLiteral("no private copy of it could be made"));
        // SQLite folds the log into the copy, never into the program's file.
        uri = QUrl::fromLocalFile(copy).toString(QUrl::FullyEncoded);
        flags |= SQLITE_OPEN_READWRITE;
    } else {
        uri = QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded) + QStringLiteral("?immutable=1");
        flags |= SQLITE_OPEN_READONLY;
    }
    if (sqlite3_open_v2(uri.toUtf8().constData(), &db_, flags, nullptr) != SQLITE_OK)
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

std::vector<QByteArray> ReadTextColumn(const QString& file, const char* query)
{
    const ProgramDatabase db(file);
    Query rows(db, query);
    std::vector<QByteArray> texts;
    while (rows.Next())
        texts.push_back(rows.Bytes(0));
    return texts;
}

}  // namespace tw::suites
