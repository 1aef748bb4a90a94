#pragma once

// The built program run as a separate process with no display, as a script or a service runs
// it, and its settings file written with plain SQL as the README documents it.

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

namespace tw::test {

// The schema exactly as the README gives it.
constexpr const char* kSchema =
    "CREATE TABLE settings ("
    "  seq            INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  section        TEXT NOT NULL,"
    "  section_folded TEXT NOT NULL,"
    "  key            TEXT NOT NULL,"
    "  key_folded     TEXT NOT NULL,"
    "  value          TEXT NOT NULL,"
    "  UNIQUE (section_folded, key_folded));"
    "PRAGMA user_version = 1;";

// Writes rows "SECTION|KEY|VALUE" into a new settings file. The names are ASCII, so lower()
// folds them as the program does.
inline bool WriteProfileRows(const QString& database, const QStringList& rows)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(database).constData(), &db) != SQLITE_OK)
        return false;
    bool ok = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* insert = nullptr;
    ok = ok && sqlite3_prepare_v2(db,
                                  "INSERT INTO settings (section, section_folded, key, key_folded, value)"
                                  " VALUES (?1, lower(?1), ?2, lower(?2), ?3)",
                                  -1, &insert, nullptr) == SQLITE_OK;
    for (const QString& row : rows) {
        if (!ok)
            break;
        const QList<QByteArray> fields = row.toUtf8().split('|');
        for (int i = 0; i < 3; ++i)
            sqlite3_bind_text(insert, i + 1, fields[i].constData(), fields[i].size(), SQLITE_TRANSIENT);
        ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return ok;
}

// The environment of a run with no display: none of the display variables, no platform chosen,
// and an item cache of the run's own, so that no run reads what another test or the user left.
inline QProcessEnvironment Unattended(const QString& config)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("TIDEWELL_CONFIG_DIR"), config);
    env.insert(QStringLiteral("XDG_CACHE_HOME"), config + QStringLiteral("/cache"));
    env.insert(QStringLiteral("TIDEWELL_STORES"), QStringLiteral(TW_SAMPLE_STORE));
    return env;
}

struct Run {
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

// Runs the built program (or a copy of it) in `environment`; a run that does not end within
// `timeoutMs` (two minutes unless told) is killed and has no exit code.
inline Run RunWith(const QProcessEnvironment& environment, const QStringList& arguments, int timeoutMs = 120000,
                   const QString& binary = QStringLiteral(TW_TIDEWELL_BIN))
{
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(binary, arguments);
    Run run;
    if (!program.waitForFinished(timeoutMs)) {
        program.kill();
        program.waitForFinished();
        return run;
    }
    if (program.exitStatus() == QProcess::NormalExit)
        run.exitCode = program.exitCode();
    run.output = program.readAllStandardOutput();
    run.errors = program.readAllStandardError();
    return run;
}

// Runs the built program unattended over the sample store, with `env` added.
inline Run RunProgram(const QString& config, const QStringList& arguments,
                      const QProcessEnvironment& env = QProcessEnvironment())
{
    QProcessEnvironment environment = Unattended(config);
    for (const QString& name : env.keys())
        environment.insert(name, env.value(name));
    return RunWith(environment, arguments);
}

}  // namespace tw::test
