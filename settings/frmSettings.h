#pragma once

#include "common/Ui.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tw {

class AccountSources;
class RegistryStore;
class SettingsStore;
struct DialogSettings;

// The settings dialog: the data sources the program links, start on connection with the
// handheld, and the attachment extension filter, whose controls are never shown. It reads the
// profile list and the stored settings once, when it is created; Close saves and hides it, and a
// later opening shows it as it was left. The data sources are different: they are listed anew at
// every opening, and each change is stored at once. It has no close box: Close is the only way out.
class frmSettings : public QDialog {
    Q_OBJECT

public:
    // `programPath` is the program the registered command line starts.
    frmSettings(SettingsStore& store, RegistryStore& registry, Ui& ui, QString programPath, QWidget* owner);

    void LoadProfiles();
    void LoadSettings();
    void SaveSettings();
    // Lists the stores linked now and says which of TIDEWELL_STORES, the stored list or the
    // usual places named them.
    void LoadStores();
    // True once after the data sources were changed: the caller relinks.
    bool TakeStoresChanged();
    // The server accounts listed beside the stores, with "Add account..." to add one.
    void SetAccountSources(AccountSources* accounts);
    // What "Clear cache" does: removes the item cache's files; false when one stays.
    void SetCacheClearer(std::function<bool()> clear) { clearCache_ = std::move(clear); }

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
    QCheckBox* chkItemCache;
    QPushButton* cmdClearCache;
    QPushButton* cmdClose;

    QGroupBox* fraStores;
    QLabel* lblStoresFrom;
    QListWidget* lstStores;
    QPushButton* cmdStoreAddFolder;
    QPushButton* cmdStoreAddFile;
    QPushButton* cmdStoreAddAccount;
    QPushButton* cmdStoreRemove;
    QPushButton* cmdStoreUsual;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    QGroupBox* BuildStores();
    void AddStore(bool outlookFile);
    void cmdStoreRemove_Click();
    void cmdStoreAddAccount_Click();
    // The account a row of lstStores stands for; empty for a store.
    QString AccountAt(int row) const;
    // Stores the list (empty: the usual places) and lists what is linked now.
    void WriteStores(const QStringList& stores);
    void EnableStoreButtons();
    DialogSettings ShownSettings() const;
    // Adds an entry to lstAttExt at its sorted place.
    void AddExtensionEntry(const QString& entry);
    void cmdAttExtAdd_Click();
    void cmdAttExtRemove_Click();
    void cmdClose_Click();
    void cmdClearCache_Click();

    SettingsStore& store_;
    RegistryStore& registry_;
    Ui& ui_;
    QString programPath_;
    bool storesByVariable_ = false;  // TIDEWELL_STORES names them: nothing to choose here
    bool storesChosen_ = false;      // the stored list names them
    bool storesChanged_ = false;
    AccountSources* accounts_ = nullptr;
    std::function<bool()> clearCache_;
};

}  // namespace tw
