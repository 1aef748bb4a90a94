#pragma once

// What a test of the real main window starts from, fresh for each test: a folder that is the
// program's folder and holds the settings file, the program state, scripted dialogs and a fixed
// day. The test makes the window over the source it needs.

#include "app/CommandLine.h"
#include "app/frmMain.h"
#include "common/Clock.h"
#include "common/ProgramState.h"
#include "records/modExportBin.h"
#include "settings/SettingsStore.h"
#include "support/ScriptedUi.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

namespace tw::test {

class WindowTest : public QObject {
protected:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<SettingsStore> store_;
    std::unique_ptr<ProgramState> state_;
    std::unique_ptr<ScriptedUi> ui_;
    std::unique_ptr<frmMain> main_;
    FixedClock clock_{QDateTime(QDate(2026, 1, 20), QTime(8, 15))};

    // From the test's init.
    void ResetWindowTest()
    {
        main_.reset();
        dir_ = std::make_unique<QTemporaryDir>();
        store_ = std::make_unique<SettingsStore>(dir_->filePath(QStringLiteral("settings.db")));
        state_ = std::make_unique<ProgramState>();
        state_->ProgramDir = dir_->path();
        ui_ = std::make_unique<ScriptedUi>();
    }

    // The window with the real record writers, linking with what `factory` opens.
    frmMain& MakeWindow(ApplicationFactory factory, const QString& commandLine = {})
    {
        main_ = std::make_unique<frmMain>(*state_, *ui_, *store_, std::move(factory), clock_, MakeExportBin,
                                          ParseCommandLine(commandLine));
        return *main_;
    }
};

// Runs `open`, which shows a modal window, and hands that window to `inside` from the first
// event pass it runs; `inside` must end it. The window seen, or null when none opened.
inline QWidget* WhileModal(const std::function<void()>& open, const std::function<void(QWidget&)>& inside)
{
    QWidget* seen = nullptr;
    QTimer pass;
    pass.setSingleShot(true);
    QObject::connect(&pass, &QTimer::timeout, [&] {
        seen = QApplication::activeModalWidget();
        if (seen)
            inside(*seen);
    });
    pass.start(0);
    open();
    return seen;
}

}  // namespace tw::test
