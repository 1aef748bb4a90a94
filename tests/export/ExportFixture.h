#pragma once

#include "common/Clock.h"
#include "common/ProgramState.h"
#include "export/ExportFile.h"
#include "settings/SettingsStore.h"
#include "support/ScriptedUi.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

namespace tw::test {

// An export file of the profile "Work" whose program folder is a fresh temporary folder, with
// the settings store, the Ui and the clock (5 March 2024, 09:30) it needs.
struct ExportFixture {
    explicit ExportFixture(ExportFile::DeviceFactory factory = {})
        : settings(dir.filePath(QStringLiteral("settings.db"))),
          clock(QDateTime(QDate(2024, 3, 5), QTime(9, 30))),
          file(state, settings, ui, clock, std::move(factory))
    {
        state.ProgramDir = dir.path();
        state.CurrentProfile = QStringLiteral("Work");
        state.ExportActive = true;
    }

    QString Path() const { return dir.filePath(QStringLiteral("Work.twf")); }

    QByteArray Contents() const
    {
        QFile f(Path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Every entry of the program folder except the settings database.
    QStringList FolderEntries() const
    {
        QStringList names = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QStringList others;
        for (const QString& name : names)
            if (!name.startsWith(QLatin1String("settings.db")))
                others << name;
        return others;
    }

    // The run of a file without folders: fixed part and a FolderCount of 0.
    bool WriteEmptyExport()
    {
        return file.OpenExportFile() && file.WriteFolderCountPlaceholder() && file.PatchFolderCount(0)
               && file.CloseExportFile();
    }

    QTemporaryDir dir;
    SettingsStore settings;
    ProgramState state;
    ScriptedUi ui;
    FixedClock clock;
    ExportFile file;
};

}  // namespace tw::test
