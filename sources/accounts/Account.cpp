/*
 * Checks the server addresses a user types, files them under accounts and derives the names,
 * folders and pins that go with them. ParseAccountUrl yields a URL with a host and a user but no
 * password, in the form WithUrl expects when it adds one to the account of the same user or to a
 * new one. MovedAddresses can then hold the result against the accounts as they were and report a
 * server that would be replaced.
 */
#include "sources/accounts/Account.h"

#include "sources/accounts/SafeNames.h"

#include <QDir>
#include <QRegularExpression>

#include <QStandardPaths>
#include <arpa/inet.h>
#include <netinet/in.h>

namespace tw::accounts {

namespace {

QString NameFor(const QUrl& url)
{
    const QString user = url.userName();
    return user.contains(u'@') ? user : user + u'@' + url.host();
}

// A user name that is an e-mail address is typed with its "@" as it is (user@example.org@host):
// the last "@" before the path ends the user name.
QUrl AccountAddress(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://([^/]*)@([^@/]*)(/.*)?$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return QUrl(text, QUrl::StrictMode);
    QUrl url(match.captured(1) + QStringLiteral("://") + match.captured(3) + match.captured(4), QUrl::StrictMode);
    const QString userInfo = match.captured(2);
    // The first ":" ends the user name, so a:b:c is user a with password b:c. DecodedMode takes
    // the decoded text literally, so an "@" in it stays part of the user name.
    url.setUserName(QUrl::fromPercentEncoding(userInfo.section(u':', 0, 0).toUtf8()), QUrl::DecodedMode);
    if (userInfo.contains(u':'))
        url.setPassword(QUrl::fromPercentEncoding(userInfo.section(u':', 1).toUtf8()), QUrl::DecodedMode);
    return url;
}

}  // namespace

QString Account::User() const
{
    return !imap.isEmpty() ? imap.userName() : dav.userName();
}

QString Account::Host() const
{
    return !imap.isEmpty() ? imap.host() : dav.host();
}

bool IsLoopback(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // An address as typed, or as QUrl keeps an IPv6 one (without its brackets).
    const QByteArray text = host.toLatin1();
    in_addr v4{};
    if (::inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return ::inet_pton(AF_INET6, text.constData(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool IsImapUrl(const QUrl& url)
{
    return url.scheme() == QLatin1String("imap") || url.scheme() == QLatin1String("imaps");
}

std::optional<QUrl> ParseAccountUrl(const QString& text, QString& why)
{
    const QUrl url = AccountAddress(text.trimmed());
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()) {
        why = QStringLiteral("'%1' is no address of a server.").arg(url.toDisplayString(QUrl::RemovePassword));
        return std::nullopt;
    }
    if (!url.password().isEmpty()) {
        why = QStringLiteral("The address holds a password; give it on standard input (--password-stdin) instead.");
        return std::nullopt;
    }
    if (url.userName().isEmpty()) {
        why = QStringLiteral("The address %1 names no user (user@host).").arg(url.toDisplayString());
        return std::nullopt;
    }
    const bool imap = scheme == QLatin1String("imap") || scheme == QLatin1String("imaps");
    const bool dav = scheme == QLatin1String("https") || scheme == QLatin1String("http");
    if (!imap && !dav) {
        why = QStringLiteral("The address %1 is neither imap://, imaps:// nor https://.").arg(url.toDisplayString());
        return std::nullopt;
    }
    if (scheme == QLatin1String("http") && !IsLoopback(url.host())) {
        why = QStringLiteral("The address %1 has no TLS: http:// is taken only for this computer; use https://.")
                  .arg(url.toDisplayString());
        return std::nullopt;
    }
    if (imap && !url.path().isEmpty() && url.path() != QLatin1String("/")) {
        why = QStringLiteral("An IMAP address names no folder: %1.").arg(url.toDisplayString());
        return std::nullopt;
    }
    QUrl clean = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    clean.setScheme(scheme);
    // An IMAP address typed with a final "/" and one without it become equal here, which matters
    // because CopiesRefresh::Due compares whole accounts.
    if (imap)
        clean.setPath(QString());
    return clean;
}

QList<QUrl> MovedAddresses(const QList<Account>& accounts, const Account& account)
{
    QList<QUrl> moved;
    for (const Account& existing : accounts) {
        if (existing.name != account.name)
            continue;
        // Mail is held against mail and DAV against DAV, by host alone: another port, path or
        // scheme on the same host is no move, nor is the first address of its kind.
        for (const auto& [before, after] : {std::pair{existing.imap, account.imap}, {existing.dav, account.dav}})
            if (!before.isEmpty() && !after.isEmpty() && before.host().compare(after.host(), Qt::CaseInsensitive) != 0)
                moved << before;
    }
    return moved;
}

QString MovedAddressText(const Account& account, const QUrl& before)
{
    const bool imap = IsImapUrl(before);
    const QUrl after = imap ? account.imap : account.dav;
    return QStringLiteral("The account %1 has its %2 at %3 already; %4 would take its place.")
        .arg(account.name, imap ? QStringLiteral("mail server") : QStringLiteral("calendar and contacts server"),
             before.toDisplayString(), after.toDisplayString());
}

Account WithUrl(const QList<Account>& accounts, const QUrl& url)
{
    Account account;
    for (const Account& existing : accounts)
        if (existing.User() == url.userName())
            account = existing;
    // A found account keeps its name even when the new URL is on another host: the folder of its
    // copy and its stored password go by that name.
    if (account.name.isEmpty())
        account.name = NameFor(url);
    (IsImapUrl(url) ? account.imap : account.dav) = url;
    return account;
}

QString AccountsRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/tidewell/accounts");
}

QString AccountCopyDir(const QString& root, const Account& account)
{
    return root + u'/' + SafeName(account.name);
}

QString PinEntry(const QString& hostPort, const QByteArray& certificate)
{
    // Base64 holds no space, so the last space separates the two parts.
    return hostPort + u' ' + QString::fromLatin1(certificate.toBase64());
}

}  // namespace tw::accounts
