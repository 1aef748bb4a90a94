#pragma once

// The accounts' offline copies: brought up to date from the servers when the rule of the run's
// links says so (CopiesRefresh, below), and linked beside the other stores. A server that cannot be reached, or a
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

// When a link brings the accounts' copies up to date: the one rule of a run, kept by the one
// object every link of the run shares. The copies are downloaded at the run's first link, at the
// link after the user asked for new data (the relink of the menu), at a link that finds the
// accounts changed since the last download (one added, changed or removed), and before every
// export, except where they were downloaded in the same step of the program already: the
// command line's export right after the start-up's link. Every other link (the first run's, a
// relink for other data sources) shows the copies as they are, with what their last download
// said. A step is what one event sets going (the start-up's timer, a click, a menu); it ends
// when the program waits for the next.
class CopiesRefresh {
public:
    // The next link downloads: asked by the user, or by an export that links for it.
    void Ask() { asked_ = true; }
    // Whether an export of `accounts` must link anew first, to bring the copies up to date.
    bool ExportNeedsLink(const QList<Account>& accounts) const;
    // The program waits for the next event: what this step downloaded is no longer new.
    void StepEnded() { newInStep_ = false; }

    // Whether a link of `accounts` downloads them.
    bool Due(const QList<Account>& accounts) const;
    // A link downloaded `accounts` (as they are after it) and came to `linked`.
    void Downloaded(const QList<Account>& accounts, const LinkedAccounts& linked);
    // What the last download came to, for a link that does not download.
    const LinkedAccounts& Last() const { return last_; }

private:
    std::optional<QList<Account>> downloaded_;  // the accounts at the last download; none yet
    LinkedAccounts last_;
    bool asked_ = false;
    bool newInStep_ = false;
};

// At a link: every account of the settings brought up to date in `root` (the profiles' periods
// bound what is downloaded), the passwords read from the secret store, where `refresh` says the
// link downloads (without one, always); otherwise the copies as the last download left them.
// Throws outlook::Error when there is no secret store to read them from and nobody to ask. An
// account that has no copy yet and cannot be downloaded has nothing to export: it is left out of
// the link, and said in `leftOut`. A certificate the user accepts is pinned for its account in
// `store`.
LinkedAccounts LinkAccounts(SettingsStore& store, const QString& root, const QDate& today, SyncContext context,
                            const LinkQuestions& ask = {}, CopiesRefresh* refresh = nullptr);

}  // namespace tw::accounts
