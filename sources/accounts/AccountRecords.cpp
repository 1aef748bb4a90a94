/*
 * Keeps the accounts in the settings store: one section lists their names as keys, and a section
 * derived from each name holds the two addresses and the pins. Reading starts from the list, so a
 * section whose name is not listed is not found. Writing fills both places, and removal clears
 * both.
 */
#include "sources/accounts/Account.h"

#include "settings/Keys.h"
#include "settings/SettingsStore.h"

namespace tw::accounts {

namespace {

const QString kAccountsSection = keys::SectionAccounts;
const QString kImapKey = keys::AccountImap;
const QString kDavKey = keys::AccountDav;
const QString kPinsKey = keys::AccountPins;

QString AccountSection(const QString& name)
{
    return keys::AccountSection(name);
}

}  // namespace

QList<Account> ReadAccounts(const SettingsStore& store)
{
    QList<Account> accounts;
    for (const SettingsStore::Entry& entry : store.ListSection(kAccountsSection))
        if (std::optional<Account> account = FindAccount(store, entry.first))
            accounts << *account;
    return accounts;
}

std::optional<Account> FindAccount(const SettingsStore& store, const QString& name)
{
    for (const SettingsStore::Entry& entry : store.ListSection(kAccountsSection)) {
        if (entry.first.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // The section follows the listed spelling, not the caller's: asked for "WORK" where "Work"
        // is listed, this reads the section of "Work" and returns that name.
        const QString section = AccountSection(entry.first);
        Account account;
        account.name = entry.first;
        account.imap = QUrl(store.ReadSetting(section, kImapKey));
        account.dav = QUrl(store.ReadSetting(section, kDavKey));
        // Pins are stored one per line; skipping empty parts makes an empty value an empty list
        // instead of one blank pin.
        account.pins = store.ReadSetting(section, kPinsKey).split(u'\n', Qt::SkipEmptyParts);
        // An account needs at least one address; a listed name with neither counts as no account,
        // so ReadAccounts leaves it out.
        if (account.imap.isEmpty() && account.dav.isEmpty())
            return std::nullopt;
        return account;
    }
    return std::nullopt;
}

bool WriteAccount(SettingsStore& store, const Account& account)
{
    // The addresses never carry a password: that is the secret store's alone.
    const QString section = AccountSection(account.name);
    SettingsStore::Batch batch(store);
    return store.WriteSetting(kAccountsSection, account.name, QString())
           && store.WriteSetting(section, kImapKey, account.imap.toString(QUrl::RemovePassword))
           && store.WriteSetting(section, kDavKey, account.dav.toString(QUrl::RemovePassword))
           && store.WriteSetting(section, kPinsKey, account.pins.join(u'\n'));
}

bool RemoveAccountRecord(SettingsStore& store, const QString& name)
{
    SettingsStore::Batch batch(store);
    store.RemoveSection(AccountSection(name));
    // FindAccount goes by this entry, so its removal decides the result.
    return store.RemoveSetting(kAccountsSection, name);
}

}  // namespace tw::accounts
