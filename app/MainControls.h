#pragma once

#include "settings/ProfileRecords.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeView;

namespace tw {

class ImageList;

// How long after the load the link timer fires in a window: the splash's time to be seen.
inline constexpr int kLinkDelayMs = 1000;

// The main window's controls and menus, by the names the program gives them, laid out in the
// window, and the profile's six options moved into and out of them. What the controls do for
// the rest of the program is connected by the window.
class MainControls {
public:
    // Builds every control and menu into the window, which owns them. The period label follows
    // its two controls; a grey option box that the user clicks becomes an ordinary one.
    void SetupControls(QMainWindow& window);

    // The six options as the controls show them now.
    ProfileOptions ShownOptions() const;
    // The six options into their controls (the period label follows).
    void ShowOptions(const ProfileOptions& options);

    QTreeView* tvOutlook = nullptr;
    ImageList* ilOutlook = nullptr;
    QLabel* lblAction = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QCheckBox* chkCheckDate = nullptr;
    QLineEdit* txtPeriods = nullptr;
    QComboBox* cmbPeriodType = nullptr;
    QLabel* lblPeriodDays = nullptr;
    QCheckBox* chkAtt = nullptr;
    QComboBox* cmbAttSize = nullptr;
    QLabel* lblAtt1 = nullptr;
    QCheckBox* chkAutoRefreshTotals = nullptr;
    QPushButton* cmdRefreshTotals = nullptr;
    QLabel* lblTotalFolders = nullptr;
    QLabel* lblTotalItems = nullptr;
    QLabel* lblTotalFoldersChecked = nullptr;
    QLabel* lblTotalItemsChecked = nullptr;
    QLabel* lblTotalCurrent = nullptr;
    QLabel* imgTotalFolders = nullptr;
    QLabel* imgTotalItems = nullptr;
    QComboBox* cmbProfile = nullptr;
    QPushButton* cmdProfileAdd = nullptr;
    QPushButton* cmdProfileDelete = nullptr;
    QPushButton* cmdExport = nullptr;
    QPushButton* cmdClose = nullptr;
    QTimer* Timer1 = nullptr;  // the link timer: 1000 ms after the load

    QMenu* mnuFile = nullptr;
    QAction* mnuFileExport = nullptr;
    QAction* mnuFileSep = nullptr;
    QAction* mnuFileExit = nullptr;
    QMenu* mnuTools = nullptr;
    QAction* mnuToolsReLink = nullptr;
    QAction* mnuToolsSettings = nullptr;
    QMenu* mnuHelp = nullptr;
    QAction* mnuStartup = nullptr;
    QAction* mnuHelpAbout = nullptr;

private:
    void BuildControls(QMainWindow& window);
    void BuildMenus(QMainWindow& window);
    void ConnectOptions(QMainWindow& window);
};

}  // namespace tw
