#pragma once

#include "common/ProgramState.h"
#include "common/Status.h"
#include "common/Ui.h"
#include "outlook/modOutlook.h"
#include "tree/FolderTree.h"
#include "tree/Totals.h"
#include "tree/TreeContext.h"

#include <QMainWindow>
#include <QPointer>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeView;

namespace tw {

class ImageList;
class SettingsStore;
class frmBusy;
class frmSplash;

// The main window: the folder tree, the profile and its options, the totals, the status area,
// and the program's life from load to shutdown. It is also where status and progress are shown.
//
// The operations of the profile, tree and export work are reached through the virtual members
// below, at the moments start-up, the command line and shutdown fix.
class frmMain : public QMainWindow, public StatusSink, public TotalsView {
    Q_OBJECT

public:
    frmMain(ProgramState& state, Ui& ui, SettingsStore& store, ApplicationFactory factory,
            QString commandLine, QWidget* parent = nullptr);
    ~frmMain() override;

    // Runs the load: the window disabled, the images, Init, the link timer started, the window
    // enabled. Call it once, before the window is first shown.
    void Load();
    void Init();
    void SetMainCaption();
    void ProcessCommand();
    void DeInit();

    void ShowStatus(const QString& action, std::optional<double> percent = std::nullopt) override;
    // The bar's value in single precision, as last set (the bar itself shows whole percents).
    float ProgressValue() const { return progress_; }

    // The busy window; created, hidden, when there is none.
    frmBusy& Busy();
    bool HasBusy() const { return !busy_.isNull(); }

    // The splash window while it lasts; start-up steps that ask something close it first.
    void SetSplash(frmSplash* splash);
    void UnloadSplash();
    void HideSplash();

    // Selects the cmbProfile entry with that text (letter case ignored) and runs the profile
    // selection; false when no entry has it.
    bool SelectProfileByName(const QString& name);

    // TotalsView: the checked totals and the pointer while they are counted.
    void ShowCheckedTotals(const QString& folders, const QString& items) override;
    void SetBusyPointer(bool busy) override;

    FolderTree& Tree() { return tree_; }
    TreeContext& TreeCtx() { return treeCtx_; }
    ProgramState& State() { return state_; }
    Ui& UiSeam() { return ui_; }
    SettingsStore& Store() { return store_; }

    // Operations of other parts of the program, reached from here.
    virtual void LoadProfileList();
    virtual void ProfileSelected();
    virtual void SaveProfile();
    virtual void UnlinkOutlook();
    virtual void SaveLastProfile();
    virtual void DoExport(bool silent = false);
    virtual void ExportButton();
    virtual void ReLink();
    virtual void ShowSettings();
    virtual void ShowStartup();
    virtual void ShowAbout();

    // Controls, by the names the program gives them.
    QTreeView* tvOutlook;
    ImageList* ilOutlook;
    QLabel* lblAction;
    QProgressBar* ProgressBar1;
    QCheckBox* chkCheckDate;
    QLineEdit* txtPeriods;
    QComboBox* cmbPeriodType;
    QLabel* lblPeriodDays;
    QCheckBox* chkAtt;
    QComboBox* cmbAttSize;
    QLabel* lblAtt1;
    QCheckBox* chkAutoRefreshTotals;
    QPushButton* cmdRefreshTotals;
    QLabel* lblTotalFolders;
    QLabel* lblTotalItems;
    QLabel* lblTotalFoldersChecked;
    QLabel* lblTotalItemsChecked;
    QLabel* lblTotalCurrent;
    QLabel* imgTotalFolders;
    QLabel* imgTotalItems;
    QComboBox* cmbProfile;
    QPushButton* cmdProfileAdd;
    QPushButton* cmdProfileDelete;
    QPushButton* cmdExport;
    QPushButton* cmdClose;
    QTimer* Timer1;

    QMenu* mnuFile;
    QAction* mnuFileExport;
    QAction* mnuFileSep;
    QAction* mnuFileExit;
    QMenu* mnuTools;
    QAction* mnuToolsReLink;
    QAction* mnuToolsSettings;
    QMenu* mnuHelp;
    QAction* mnuStartup;
    QAction* mnuHelpAbout;

signals:
    // The main window has unloaded and DeInit has run: the program ends now.
    void Ended();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    void BuildMenus();
    void Timer1_Timer();
    void ConnectTree();
    void ConnectOptions();
    void LockMainWindow(bool locked);

    ProgramState& state_;
    Ui& ui_;
    SettingsStore& store_;
    ApplicationFactory factory_;
    FolderTree tree_;
    TreeContext treeCtx_;
    QString commandLine_;
    QPointer<frmBusy> busy_;
    QPointer<frmSplash> splash_;
    float progress_ = 0;
    bool ended_ = false;
    bool placed_ = false;
};

}  // namespace tw
