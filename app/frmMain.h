#pragma once

#include "app/CommandLine.h"
#include "app/CommandRun.h"
#include "app/MainControls.h"
#include "common/Clock.h"
#include "common/ProgramState.h"
#include "common/Status.h"
#include "common/Ui.h"
#include "export/ExportCommand.h"
#include "export/ExportConsole.h"
#include "outlook/modOutlook.h"
#include "settings/AccountSources.h"
#include "settings/ProfileList.h"
#include "settings/ProfileRecords.h"
#include "settings/Registry.h"
#include "tree/FolderTree.h"
#include "tree/Relink.h"
#include "tree/Totals.h"
#include "tree/TreeContext.h"

#include <QFile>
#include <QMainWindow>
#include <QPointer>

namespace tw {

class SettingsStore;
class frmAbout;
class frmBusy;
class frmSettings;
class frmSplash;
class frmStartup;

namespace accounts {
class CopiesRefresh;
}

// The main window: the folder tree, the profile and its options, the totals, the status area,
// and the program's life from load to shutdown. It is also where status and progress are shown.
//
// The window is thin: the profile list, the profile records, the rebuilds of the tree, the export
// command and the command line's run are logic of their own, which the window serves as
// ProfileBox, RelinkHost, ExportHost and CommandHost by handing its controls over. Its controls
// and menus, by the names the program gives them, come from MainControls.
class frmMain : public QMainWindow,
                public MainControls,
                public StatusSink,
                public ProfileBox,
                public RelinkHost,
                public ExportHost,
                public CommandHost {
    Q_OBJECT

public:
    frmMain(ProgramState& state, Ui& ui, SettingsStore& store, ApplicationFactory factory,
            const Clock& clock, RecordWritersFactory writers, Command command, QWidget* parent = nullptr);
    ~frmMain() override;

    // A run nobody can see or answer (no display): it ends once the command line has been
    // carried out, and at once, failed, when the link fails. It links as soon as the load is
    // done: the link timer's second is there for the splash, which such a run has none of.
    void SetUnattended(bool unattended);
    // Exports parse large folders partly in a worker process started this way.
    void UseParseWorkers(ParseWorkerSetup setup) { export_.UseParseWorkers(std::move(setup)); }
    // The item cache lives in the folder: Settings' "Clear cache" empties it, and exports keep
    // their cache there unless `exports` is false (--no-cache) or the settings turn it off.
    void UseItemCache(const QString& folder, bool exports = true)
    {
        cacheFolder_ = folder;
        export_.UseItemCache(exports ? folder : QString());
    }
    // The rule of the run's links for the server accounts' copies, which this window tells of
    // the user's relinks, of its exports and of the end of each step; it outlives the window.
    void RefreshCopiesWith(accounts::CopiesRefresh& refresh) { copies_ = &refresh; }
    // 0, or 1 when the program closes after an export (/close, or a run without a display) that
    // did not complete, or after a failed link in a run without a display.
    int ExitCode() const { return command_.ExitCode(); }
    // The window has unloaded and DeInit has run; a close asked for during the load ends the
    // program before its event loop runs.
    bool HasEnded() const { return ended_; }

    // Runs the load: the window disabled, the images, Init, the link timer started, the window
    // enabled. Call it once, before the window is first shown.
    void Load();
    // The first show centres the window on the screen.
    void setVisible(bool visible) override;
    void Init();
    void SetMainCaption() override;
    // The link timer's event: it fires once, 1000 ms after the load.
    void Timer1_Timer();
    // Carries out the command line now, as the link timer does once linked.
    void ProcessCommand();
    void DeInit();

    void ShowStatus(const QString& action, std::optional<double> percent = std::nullopt) override;
    // The bar's value in single precision, as last set (the bar itself shows whole percents).
    float ProgressValue() const { return progress_; }

    // The busy window; created, hidden, when there is none.
    frmBusy& Busy();
    bool HasBusy() const { return !busy_.isNull(); }

    // The settings dialog, the About window and the help window, each created on first use
    // (the settings dialog then reads the profile list and the settings) and kept for the run.
    frmSettings& Settings();
    frmAbout& About();
    frmStartup& Startup();
    bool HasSettings() const { return !settings_.isNull(); }
    // A close was asked for while a command runs; it takes effect when the command ends.
    bool ClosePending() const { return closePending_; }
    bool HasAbout() const { return !about_.isNull(); }

    // The splash window while it lasts; start-up steps that ask something close it first.
    void SetSplash(frmSplash* splash);
    void UnloadSplash() override;
    void HideSplash() override;

    // CommandHost: selects the cmbProfile entry with that text (letter case ignored) and runs the
    // profile selection; false when no entry has it.
    bool SelectProfileByName(const QString& name) override;

    // TotalsView: the checked totals and the pointer while they are counted.
    void ShowCheckedTotals(const QString& folders, const QString& items) override;
    void SetBusyPointer(bool busy) override;

    // ProfileBox: cmbProfile.
    QStringList ProfileEntries() const override;
    int SelectedProfileEntry() const override;
    void ClearProfileEntries() override;
    void AppendProfileEntry(const QString& name) override;
    void RemoveProfileEntry(int index) override;
    void SelectProfileEntry(int index) override;
    void PrepareFirstRun() override;

    // RelinkHost.
    void LockMainWindow() override;
    void UnlockMainWindow() override;
    bool AutoRefreshChecked() const override;
    void ReadProfileOptions() override;
    void BringToFront() override;

    // ExportHost.
    ProfileOptions CurrentOptions() const override;
    void LockForExport() override;
    void UnlockAfterExport() override;
    void ShowBusy() override;
    void CloseBusy() override;
    void CloseMainWindow() override;
    bool RelinkForExport() override;

    FolderTree& Tree() { return tree_; }
    TreeContext& TreeCtx() { return treeCtx_; }
    ProgramState& State() { return state_; }
    Ui& UiSeam() { return ui_; }
    SettingsStore& Store() { return store_; }

    // Operations of other parts of the program, reached from here.
    virtual void LoadProfileList();
    virtual void ProfileSelected();
    virtual void NewProfile();
    virtual void DeleteProfile();
    virtual void SaveProfile();
    virtual void UnlinkOutlook();
    virtual void SaveLastProfile();
    void DoExport(bool silent = false) override;
    virtual void ExportButton();
    virtual void ReLink();
    // (Re)Link of the Tools menu: the user asks for new data, the accounts' copies downloaded.
    void mnuToolsReLink_Click();
    virtual void ReLinkPrevious();
    virtual void ShowSettings();
    void ShowStartup() override;
    virtual void ShowAbout();

signals:
    // The main window has unloaded and DeInit has run: the program ends now.
    void Ended();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Marks a command or event in progress. A close asked for meanwhile (the close box, a
    // signal) is carried out when the last one ends, so that a half-built tree is never saved
    // as the profile; it also cancels a running export.
    class Operation {
    public:
        explicit Operation(frmMain& window);
        ~Operation();
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;

    private:
        frmMain& window_;
    };

    void ConnectControls();
    void ConnectMenus();
    void ConnectTree();
    void ConnectOptions();
    bool eventFilter(QObject* watched, QEvent* event) override;

    ProgramState& state_;
    Ui& ui_;
    SettingsStore& store_;
    ApplicationFactory factory_;
    FolderTree tree_;
    TreeContext treeCtx_;
    RelinkContext relinkCtx_;
    ShownProfile shown_;
    ExportCommand export_;
    QString cacheFolder_;  // empty: none to clear
    CommandRun command_;
    QFile standardError_;
    std::unique_ptr<ExportConsole> console_;  // where a quiet export reports
    RegistryStore registry_;
    QPointer<frmBusy> busy_;
    QPointer<frmSplash> splash_;
    QPointer<frmSettings> settings_;
    std::unique_ptr<AccountSources> accountSources_;  // the server accounts the settings dialog lists
    accounts::CopiesRefresh* copies_ = nullptr;  // none: no accounts' copies to bring up to date
    QPointer<frmAbout> about_;
    std::unique_ptr<frmStartup> startup_;  // opened without owner
    float progress_ = 0;
    std::optional<double> shownPercent_;  // the last percent given to ShowStatus
    int operations_ = 0;
    bool closePending_ = false;
    bool checkToggledByClick_ = false;
    bool keyMoving_ = false;  // a key is being handled by tvOutlook
    bool ended_ = false;
};

}  // namespace tw
