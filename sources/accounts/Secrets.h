#pragma once

// Account passwords, kept only in the desktop's secret store (the Secret Service of GNOME
// Keyring or KWallet) through QtKeychain; never in the settings file, a log or a message.

#include <QString>

namespace tw::accounts {

struct SecretResult {
    enum class Status { Ok, NotFound, NoStore, Failed };
    Status status = Status::Failed;
    QString password;  // when Ok and read
    QString why;  // for the user: what went wrong, never the password
};

SecretResult ReadPassword(const QString& account);
SecretResult WritePassword(const QString& account, const QString& password);
SecretResult DeletePassword(const QString& account);

// What an unattended run says when there is no secret store to read a password from.
inline QString NoSecretStoreText(const QString& detail)
{
    return QStringLiteral(
               "No secret store (GNOME Keyring, KWallet) is running, so the account passwords cannot be "
               "read or kept (%1). Start one, or start Tidewell on a display to type the password.")
        .arg(detail);
}

}  // namespace tw::accounts
