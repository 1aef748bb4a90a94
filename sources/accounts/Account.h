#pragma once

// The program's own server accounts: where a person's mail (IMAP) and calendars, task lists and
// address books (CalDAV, CardDAV) are, kept in the settings store without the password, which
// only the secret store holds (see Secrets). Each account's offline copy lives in a folder of
// its own below the program's data folder.

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace tw {
class SettingsStore;
}

namespace tw::accounts {

struct Account {
    QString name;  // the user name, with "@host" where it has no "@" of its own
    QUrl imap;  // imap://user@host[:port] (STARTTLS) or imaps://; empty when there is none
    QUrl dav;  // https://user@host[:port]/path; empty when there is none
    QStringList pins;  // certificates the user accepted for this account: "host:port SHA-256 (hex)"

    bool operator==(const Account&) const = default;
    QString User() const;
    // The server the account is named after: the mail server, else the DAV server.
    QString Host() const;
};

// A loopback address, the only kind a connection without TLS may go to.
bool IsLoopback(const QString& host);

// `imap://user@host[:port]`, `imaps://user@host[:port]`, or `https://user@host[:port]/path`
// (`http://` to a loopback address only), checked; nothing, with why in `why`, when the text is
// none of these. A password in it is refused: it would stand on a command line.
std::optional<QUrl> ParseAccountUrl(const QString& text, QString& why);
bool IsImapUrl(const QUrl& url);

// The account a URL belongs to: the one of `accounts` with the same user name, with the URL
// added (or put in place of one of its kind), else a new one.
Account WithUrl(const QList<Account>& accounts, const QUrl& url);

// The addresses of the account of that name in `accounts` that `account` puts one of the same
// kind on another host in place of: a person's mail server, or DAV server, is never moved
// unasked. Empty when there is none.
QList<QUrl> MovedAddresses(const QList<Account>& accounts, const Account& account);
// What taking the place of `before` in the account means, said to the user.
QString MovedAddressText(const Account& account, const QUrl& before);

// An account's pin: "host:port" and the certificate (DER), as the settings hold it.
QString PinEntry(const QString& hostPort, const QByteArray& certificate);

// The accounts in the settings store (AccountRecords.cpp).
QList<Account> ReadAccounts(const SettingsStore& store);
std::optional<Account> FindAccount(const SettingsStore& store, const QString& name);
bool WriteAccount(SettingsStore& store, const Account& account);
bool RemoveAccountRecord(SettingsStore& store, const QString& name);

// $XDG_DATA_HOME/tidewell/accounts, where every account's offline copy is.
QString AccountsRoot();
// The account's own folder there.
QString AccountCopyDir(const QString& root, const Account& account);

}  // namespace tw::accounts
