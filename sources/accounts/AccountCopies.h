#pragma once

// The accounts' offline copies: brought up to date from the servers at each link and before an
// unattended export, and linked beside the other stores. A server that cannot be reached, or a
// password it refuses, leaves the last copy to be exported, with a warning of the run.

#include "sources/accounts/Account.h"
#include "sources/accounts/SyncRun.h"
#include "sources/pimdir/StoreLayout.h"

#include <QDate>
#include <functional>
#include <optional>
#include <vector>

namespace tw {
class SettingsStore;
}

namespace tw::accounts {

// A certificate refused on the way; the window offers to pin it for that account.
struct RefusedCertificate {
    QString account;
    QString pinKey;  // host:port
    QString fingerprint;
    QString why;
    QByteArray certificate;  // DER
};

struct AccountsUpdate {
    QStringList copyDirs;  // the copies to link, one per account that has one
    QStringList warnings;  // copies not brought up to date, and what an update left out
    QStringList failures;  // accounts without any copy that could not be downloaded
    bool cancelled = false;
};

// The account's password, or nothing with why (no secret store, none stored, the user said no).
// `noStore` is set where there is no secret store to read it from.
using PasswordSource = std::function<std::optional<QString>(const Account&, QString& why, bool& noStore)>;

// Whether to trust a refused certificate for the account from now on; when it returns true the
// account's pins hold it, and the download is tried once more.
using TrustCertificate = std::function<bool(Account&, const RefusedCertificate&)>;

AccountsUpdate UpdateAccountCopies(const QList<Account>& accounts, const QString& root, const PasswordSource& password,
                                   const SyncContext& context, const TrustCertificate& trust = {});

// The first day any profile's period reaches back to; nothing when one exports everything.
std::optional<QDate> EarliestProfileDay(const SettingsStore& store, const QDate& today);

// An account's copy as a store: named after its server, holding one folder named after the
// account with the account's mail folders and collections in it. Nothing when `dir` is no copy.
std::optional<pimdir::StoreLayout> AccountCopyLayout(const QString& dir);

// Removes the account's copy, its record and its password.
bool RemoveAccount(SettingsStore& store, const Account& account, const QString& root, QString& why);

}  // namespace tw::accounts

namespace tw::accounts {

struct LinkedAccounts {
    QStringList copyDirs;
    QStringList warnings;
    QStringList leftOut;  // accounts with no copy yet that could not be downloaded, each with why
};

// What a link asks the user, where someone can answer (the window); unset, nothing is asked.
struct LinkQuestions {
    // The password of an account the secret store cannot give (none running, none kept);
    // nothing when the user gave none. It is used for this link only, never kept.
    std::function<std::optional<QString>(const Account&, const QString& why)> password;
    // Whether the user accepts a refused certificate for this account from now on.
    std::function<bool(const RefusedCertificate&)> acceptCertificate;
};

// At a link: every account of the settings brought up to date in `root` (the profiles' periods
// bound what is downloaded), the passwords read from the secret store. Throws outlook::Error
// when there is no secret store to read them from and nobody to ask. An account that has no copy
// yet and cannot be downloaded has nothing to export: it is left out of the link, and said in
// `leftOut`. A certificate the user accepts is pinned for its account in `store`.
LinkedAccounts LinkAccounts(SettingsStore& store, const QString& root, const QDate& today, SyncContext context,
                            const LinkQuestions& ask = {});

}  // namespace tw::accounts
