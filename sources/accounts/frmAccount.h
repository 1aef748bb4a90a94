#pragma once

// Tools > Settings... > Data sources > "Add account...": an e-mail address, a user name and a
// password; the servers found where the provider publishes them, or typed. Test shows what was
// found and whether the servers let the user in.

#include "settings/AccountSources.h"
#include "sources/accounts/Account.h"
#include "sources/accounts/SyncRun.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tw {
class SettingsStore;
class Ui;
}  // namespace tw

namespace tw::accounts {

class frmAccount : public QDialog {
    Q_OBJECT

public:
    frmAccount(SettingsStore& store, Ui& ui, QWidget* owner);

    QLineEdit* txtEmail;
    QLineEdit* txtUser;
    QLineEdit* txtPassword;
    QLineEdit* txtImap;
    QLineEdit* txtDav;
    QPushButton* cmdTest;
    QLabel* lblFound;
    QPushButton* cmdAdd;
    QPushButton* cmdCancel;

    void cmdTest_Click();
    // Adds the account; the dialog is accepted when it was.
    void cmdAdd_Click();

private:
    // The account the fields describe; nothing, with why, when an address cannot be used.
    std::optional<Account> FieldsAccount(QString& why) const;
    // Offers to trust a certificate a Test refused; true when the user does, and it is then
    // pinned for the account being added.
    bool PinRefusedCertificate(const SyncOutcome& outcome, Account& account);
    // Whether the user lets the account's new servers take the place of its stored ones.
    bool ReplaceMovedAddresses(const Account& account);
    QString User() const;

    SettingsStore& store_;
    Ui& ui_;
    QStringList pins_;  // certificates accepted while testing
};

// The accounts of the settings for the settings dialog.
class SettingsAccounts final : public AccountSources {
public:
    SettingsAccounts(SettingsStore& store, Ui& ui) : store_(store), ui_(ui) {}
    QStringList AccountNames() const override;
    bool AddAccount(QWidget* owner) override;
    bool RemoveAccount(const QString& name, QString& why) override;

private:
    SettingsStore& store_;
    Ui& ui_;
};

}  // namespace tw::accounts
