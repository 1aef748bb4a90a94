#pragma once

// What the tests of the real main window share: the window with the operations of other parts
// recorded, a sample source, and a fresh settings file, state and scripted dialogs for each test.

#include "app/frmMain.h"
#include "records/modExportBin.h"
#include "settings/SettingsStore.h"
#include "support/MemorySource.h"
#include "support/ScriptedUi.h"

#include <QComboBox>
#include <QTemporaryDir>

namespace tw::test {

// The real main window with the operations of other parts recorded, and with what the
// shutdown steps found when they ran.
class RecordingMain final : public frmMain {
public:
    using frmMain::frmMain;

    QStringList calls;

    void LoadProfileList() override { calls << QStringLiteral("LoadProfileList"); }
    void ProfileSelected() override { calls << QStringLiteral("ProfileSelected:") + cmbProfile->currentText(); }
    void SaveProfile() override
    {
        calls << QStringLiteral("SaveProfile") + Linked();
    }
    void UnlinkOutlook() override
    {
        calls << QStringLiteral("UnlinkOutlook");
        frmMain::UnlinkOutlook();
    }
    void SaveLastProfile() override { calls << QStringLiteral("SaveLastProfile") + Linked(); }
    void DoExport(bool silent) override
    {
        calls << (silent ? QStringLiteral("DoExport(silent)") : QStringLiteral("DoExport"));
        frmMain::DoExport(silent);
    }
    void ShowStartup() override { calls << QStringLiteral("ShowStartup"); }

private:
    QString Linked() { return State().OutlookApp ? QStringLiteral("(linked)") : QStringLiteral("(unlinked)"); }
};

// A store with an inbox of three mails and a calendar with one appointment below it.
inline std::shared_ptr<memory::MemoryApplication> SampleApp()
{
    auto app = std::make_shared<memory::MemoryApplication>();
    auto& store = app->AddStore(QStringLiteral("Personal Folders"));
    auto& inbox = store.AddFolder(QStringLiteral("Inbox"), ItemKind::Mail);
    for (int i = 0; i < 3; ++i)
        inbox.AddItem(QStringLiteral("MailItem"));
    store.AddFolder(QStringLiteral("Calendar"), ItemKind::Appointment)
        .AddItem(QStringLiteral("AppointmentItem"));
    return app;
}

// The base of a main window test: Reset() in its init, main_.reset() in its cleanup.
class MainWindowTest : public QObject {
protected:
    QTemporaryDir dir_;
    std::unique_ptr<SettingsStore> store_;
    std::unique_ptr<ProgramState> state_;
    std::unique_ptr<ScriptedUi> ui_;
    std::unique_ptr<RecordingMain> main_;
    FixedClock clock_{QDateTime(QDate(2026, 1, 20), QTime(8, 15))};

    void Reset()
    {
        store_ = std::make_unique<SettingsStore>(dir_.filePath(QStringLiteral("settings.db")));
        state_ = std::make_unique<ProgramState>();
        ui_ = std::make_unique<ScriptedUi>();
        main_.reset();
    }

    RecordingMain& Make(const QString& commandLine = {}, ApplicationFactory factory = {})
    {
        if (!factory)
            factory = [] { return std::shared_ptr<outlook::Application>(); };
        main_ = std::make_unique<RecordingMain>(*state_, *ui_, *store_, std::move(factory), clock_, MakeExportBin,
                                                ParseCommandLine(commandLine));
        return *main_;
    }
};

}  // namespace tw::test
