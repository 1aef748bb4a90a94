/*
 * Keeps an offline copy of each server account and lets the store opener recognise such a copy.
 * LinkAccounts reads the accounts, returns the last result when CopiesRefresh says no download is
 * due, and otherwise hands UpdateAccountCopies a password source and a certificate question. Each
 * account is downloaded into its own folder, where a marker file is written after the first
 * success; AccountCopyLayout later knows the folder by that marker. Failures are collected per
 * account, as warnings where an older copy can still be used. RemoveAccount takes away copy,
 * password and record.
 */
#include "sources/accounts/AccountCopies.h"

#include "outlook/Outlook.h"
#include "settings/Keys.h"
#include "settings/PeriodFilter.h"
#include "settings/SettingsStore.h"
#include "sources/accounts/CopyFolder.h"
#include "sources/accounts/Network.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <sys/stat.h>

namespace tw::accounts {

namespace {

const QString kMarkerFile = QStringLiteral(".tidewell-account");

bool WriteMarker(const QString& dir, const Account& account)
{
    // QSaveFile puts the file in place only at commit, so a marker is either whole or absent. A
    // failed write also makes commit return false, which is why write is not checked by itself.
    QSaveFile file(dir + u'/' + kMarkerFile);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(
                   QJsonObject{{QStringLiteral("account"), account.name}, {QStringLiteral("server"), account.Host()}})
                   .toJson(QJsonDocument::Compact));
    return file.commit();
}

// The copies hold a person's mail: the folder of every account's copy, and each copy, are the
// user's alone, whatever the umask.
bool MakePrivateDir(const QString& dir)
{
    // mkpath also succeeds for a folder that exists, so chmod narrows the rights of an old folder
    // as well as a new one.
    return QDir().mkpath(dir) && ::chmod(QFile::encodeName(dir).constData(), 0700) == 0;
}

bool HasCopy(const QString& dir)
{
    return QFileInfo(dir + u'/' + kMarkerFile).isFile();
}

QString NotUpdatedText(const Account& account, const QString& why)
{
    return QStringLiteral("The account %1 could not be brought up to date, so its last copy was exported: %2")
        .arg(account.name, why);
}

}  // namespace

AccountsUpdate UpdateAccountCopies(const QList<Account>& accounts, const QString& root, const PasswordSource& password,
                                   const SyncContext& context, const TrustCertificate& trust)
{
    AccountsUpdate update;
    QString noNetwork;
    const AccountsNetwork* network = Network(noNetwork);
    // A copy of the account, not a reference: the trust callback may add a pin to it, and the
    // second download must see that pin.
    for (Account account : accounts) {
        const QString dir = AccountCopyDir(root, account);
        // Taken before anything is downloaded, because it decides how a failure is told: as a
        // warning when an older copy stands in, as a failure when there is none.
        const bool hadCopy = HasCopy(dir);
        const auto fail = [&](const QString& why) {
            if (hadCopy)
                update.warnings << NotUpdatedText(account, why);
            else
                update.failures << QStringLiteral("The account %1 could not be downloaded: %2").arg(account.name, why);
        };
        // Listed before the first check that can skip the account, so the older copy is linked
        // however the update ends.
        if (hadCopy)
            update.copyDirs << dir;
        // The loop goes on after a cancel so that each remaining account still gets its own line
        // in the warnings or failures.
        if (update.cancelled) {
            fail(QStringLiteral("The download was cancelled."));
            continue;
        }
        if (!network) {
            fail(noNetwork);
            continue;
        }
        QString why;
        bool noStore = false;
        const std::optional<QString> secret = password(account, why, noStore);
        if (!secret) {
            fail(why);
            continue;
        }
        QStringList reasons;
        bool updated = false;
        // Mail comes first, then DAV, with the one password. A failure of the first does not stop
        // the second; a cancel does.
        for (const bool imap : {true, false}) {
            if ((imap ? account.imap : account.dav).isEmpty() || update.cancelled)
                continue;
            // The root needs its own call: made only as a parent of the account's folder, it would
            // keep the rights the umask gives.
            MakePrivateDir(root);
            MakePrivateDir(dir);
            const auto download = [&] {
                return (imap ? network->syncImap : network->syncDav)(account, *secret, dir, context);
            };
            SyncOutcome outcome = download();
            // Tried again at most once. If the certificate is refused a second time, that outcome
            // is handled below like any other failure. The warnings of the first attempt are
            // dropped with its outcome.
            if (outcome.failure == SyncOutcome::Failure::Certificate && trust
                && trust(account,
                         {account.name, outcome.pinKey, outcome.fingerprint, outcome.why, outcome.certificate}))
                outcome = download();  // once more, with the certificate the user accepted pinned
            update.warnings << outcome.warnings;
            if (outcome.Ok()) {
                updated = true;
                continue;
            }
            reasons << outcome.why;
            update.cancelled = update.cancelled || outcome.failure == SyncOutcome::Failure::Cancelled;
        }
        // One server's success is enough for the marker. Until then the folder has none and
        // AccountCopyLayout does not take it for a store.
        if (updated && !HasCopy(dir)) {
            WriteMarker(dir, account);
            update.copyDirs << dir;
        }
        if (!reasons.isEmpty()) {
            // Mail downloaded and DAV refused gives a warning, even the first time. Both refused
            // goes through fail, which looks at the older copy.
            if (updated)
                update.warnings << NotUpdatedText(account, reasons.join(u' '));
            else
                fail(reasons.join(u' '));
        }
        // Testing updated as well keeps downloaded data whose marker could not be written.
        if (!HasCopy(dir) && !updated)
            RemoveCopyDir(dir);  // nothing of the account yet: no empty store either
    }
    return update;
}

std::optional<QDate> EarliestProfileDay(const SettingsStore& store, const QDate& today)
{
    // The widest profile decides: periods of 7 and 30 days give today minus 30. A profile without
    // a date limit, or with no usable period, ends the search with no day at all, since a start
    // day would cut off items it may need.
    std::optional<QDate> earliest;
    const QList<SettingsStore::Entry> profiles = store.ListSection(keys::SectionProfiles);
    if (profiles.isEmpty())
        return std::nullopt;
    for (const SettingsStore::Entry& profile : profiles) {
        const QString section = keys::ProfileSection(profile.first);
        if (keys::ReadKey(store, section, keys::CheckDate) != keys::Checked)
            return std::nullopt;
        const PeriodDays period = CalcPeriodDays(keys::ReadKey(store, section, keys::Periods),
                                                 keys::ReadKey(store, section, keys::PeriodType));
        if (period.days <= 0)
            return std::nullopt;
        // A day more than the period reaches: the server's dates are its own zone's.
        const QDate first = today.addDays(-static_cast<qint64>(period.days));
        if (!earliest || first < *earliest)
            earliest = first;
    }
    return earliest;
}

std::optional<pimdir::StoreLayout> AccountCopyLayout(const QString& dir)
{
    QFile file(dir + u'/' + kMarkerFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A marker longer than 65536 bytes is cut, no longer parses and gives an empty object, so the
    // folder is refused below like one with missing values.
    const QJsonObject marker = QJsonDocument::fromJson(file.read(64 * 1024)).object();
    const QString account = marker.value(QStringLiteral("account")).toString();
    const QString server = marker.value(QStringLiteral("server")).toString();
    if (account.isEmpty() || server.isEmpty())
        return std::nullopt;
    pimdir::StoreLayout layout;
    // The server names the store and the account is a folder in it, so two accounts on one server
    // give two stores of the same name; OpenStores tells them apart through WithDistinctNames.
    layout.name = server;
    layout.parts.push_back({account, dir, nullptr, std::nullopt});
    layout.covers << dir;
    return layout;
}

bool RemoveAccount(SettingsStore& store, const Account& account, const QString& root, QString& why)
{
    // The copy goes first: if it cannot be removed, the password and the record are still there
    // and the removal can be repeated.
    if (!RemoveCopyDir(AccountCopyDir(root, account))) {
        why = QStringLiteral("The copy of %1 in %2 could not be removed.")
                  .arg(account.name, AccountCopyDir(root, account));
        return false;
    }
    QString noNetwork;
    const AccountsNetwork* network = Network(noNetwork);
    const SecretResult secret =
        network ? network->deletePassword(account.name) : SecretResult{SecretResult::Status::Failed, {}, noNetwork};
    if (!RemoveAccountRecord(store, account.name)) {
        why = QStringLiteral("The account %1 could not be removed from the settings.").arg(account.name);
        return false;
    }
    // A password left behind does not undo the removal: the result is true with `why` filled, so
    // callers have to look at `why` on success too.
    if (secret.status == SecretResult::Status::Failed)
        why = QStringLiteral("The password of %1 could not be removed from the secret store: %2")
                  .arg(account.name, secret.why);
    return true;
}

}  // namespace tw::accounts

namespace tw::accounts {

bool CopiesRefresh::ExportNeedsLink(const QList<Account>& accounts) const
{
    return !accounts.isEmpty() && (!newInStep_ || Due(accounts));
}

bool CopiesRefresh::Due(const QList<Account>& accounts) const
{
    // Accounts are compared whole and in order, so a changed address, a new pin or another order
    // makes a download due.
    return asked_ || !downloaded_ || *downloaded_ != accounts;
}

void CopiesRefresh::Downloaded(const QList<Account>& accounts, const LinkedAccounts& linked)
{
    downloaded_ = accounts;
    last_ = linked;
    // One request is answered by one download.
    asked_ = false;
    newInStep_ = true;
}

LinkedAccounts LinkAccounts(SettingsStore& store, const QString& root, const QDate& today, SyncContext context,
                            const LinkQuestions& ask, CopiesRefresh* refresh)
{
    const QList<Account> accounts = ReadAccounts(store);
    if (accounts.isEmpty())
        return {};
    if (refresh && !refresh->Due(accounts))
        return refresh->Last();
    context.since = EarliestProfileDay(store, today);
    QString noStore;
    const PasswordSource password = [&noStore, &ask](const Account& account, QString& why,
                                                     bool& none) -> std::optional<QString> {
        QString noNetwork;
        const AccountsNetwork* network = Network(noNetwork);
        const SecretResult secret =
            network ? network->readPassword(account.name) : SecretResult{SecretResult::Status::Failed, {}, noNetwork};
        none = secret.status == SecretResult::Status::NoStore;
        // The secret store is asked before the user, and a typed password is only passed on, not
        // stored here.
        if (secret.status == SecretResult::Status::Ok)
            return secret.password;
        why = none ? NoSecretStoreText(secret.why) : secret.why;
        if (ask.password)
            if (std::optional<QString> typed = ask.password(account, why))
                return typed;
        // Remembered only when nobody can be asked. The account then fails like any other, and the
        // whole link fails after the update.
        if (none && !ask.password)
            noStore = secret.why;
        return std::nullopt;
    };
    TrustCertificate trust;
    if (ask.acceptCertificate) {
        trust = [&store, &ask](Account& account, const RefusedCertificate& refused) {
            if (!ask.acceptCertificate(refused))
                return false;
            account.pins << PinEntry(refused.pinKey, refused.certificate);
            // If the pin cannot be stored this is false, and the download is not tried again with
            // it.
            return WriteAccount(store, account);
        };
    }
    const AccountsUpdate update = UpdateAccountCopies(accounts, root, password, context, trust);
    // Thrown before Downloaded is called, so the refresh does not count this attempt and the
    // download stays due.
    if (!noStore.isEmpty())
        throw outlook::Error(NoSecretStoreText(noStore));
    const LinkedAccounts linked{update.copyDirs, update.warnings, update.failures};
    if (refresh)
        refresh->Downloaded(ReadAccounts(store), linked);  // a certificate pinned on the way is no change
    return linked;
}

}  // namespace tw::accounts
