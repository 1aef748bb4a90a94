#pragma once

#include "common/Ui.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tw {

class RegistryStore;
class SettingsStore;
struct DialogSettings;

// The settings dialog: start on connection with the handheld, and the attachment extension
// filter, whose controls are never shown. It reads the profile list and the stored settings once,
// when it is created; Close saves and hides it, and a later opening shows it as it was left.
// It has no close box: Close is the only way out.
class frmSettings : public QDialog {
    Q_OBJECT

public:
    // `programPath` is the program the registered command line starts.
    frmSettings(SettingsStore& store, RegistryStore& registry, Ui& ui, QString programPath, QWidget* owner);

    void LoadProfiles();
    void LoadSettings();
    void SaveSettings();

    // Escape and the window system's close do nothing: the dialog leaves only through Close.
    void reject() override {}

    QCheckBox* chkAutoStartWithActiveSync;
    QCheckBox* chkAutoStartProfile;
    QComboBox* cmbAutoStartProfile;
    QCheckBox* chkAutoStartClose;
    QCheckBox* chkAttExtFilter;
    QLabel* Label1;
    QListWidget* lstAttExt;
    QLineEdit* txtAttExt;
    QPushButton* cmdAttExtAdd;
    QPushButton* cmdAttExtRemove;
    QPushButton* cmdClose;

private:
    void BuildControls();
    DialogSettings ShownSettings() const;
    // Adds an entry to lstAttExt at its sorted place.
    void AddExtensionEntry(const QString& entry);
    void cmdAttExtAdd_Click();
    void cmdAttExtRemove_Click();
    void cmdClose_Click();

    SettingsStore& store_;
    RegistryStore& registry_;
    Ui& ui_;
    QString programPath_;
};

}  // namespace tw
