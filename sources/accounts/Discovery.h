#pragma once

// Where a provider says its servers are: the SRV records of the address's domain (RFC 6186 for
// IMAP, RFC 6764 for CalDAV and CardDAV) and the well-known DAV addresses of its web server.

#include <QString>
#include <QStringList>
#include <QUrl>

namespace tw::accounts {

struct Discovered {
    QUrl imap;  // with the user name; empty when nothing was found
    QUrl dav;
    QStringList notes;  // what was looked at and found, for the user
};

Discovered DiscoverServers(const QString& email, const QString& user, int timeoutSeconds);

// The DAV address below `site` (https://host[:port]): where /.well-known/caldav (or carddav)
// leads, or the well-known address itself when the server answers there. Empty when neither.
QUrl WellKnownDav(const QUrl& site, int timeoutSeconds);

}  // namespace tw::accounts
