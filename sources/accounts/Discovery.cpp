/*
 * Turns an e-mail address into server addresses by asking DNS for SRV records and a web server for
 * its well-known DAV paths. DiscoverServers takes the domain from the address, looks up IMAP, then
 * looks for a DAV host and hands it to WellKnownDav, which probes it over HTTP. Qt does both kinds
 * of request asynchronously, so each is waited for in a local event loop that a timer bounds; the
 * caller is blocked meanwhile, but its thread still handles events. DiscoverServers adds the user
 * name to the DAV address only after the probe.
 */
#include "sources/accounts/Discovery.h"

#include "sources/accounts/Account.h"

#include <QDnsLookup>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace tw::accounts {

namespace {

struct Service {
    QString host;
    quint16 port = 0;
};

// The SRV record of the highest priority; none where the record says the service is not
// offered (its target ".").
std::optional<Service> LookUpService(const QString& name, int timeoutSeconds)
{
    QDnsLookup lookup(QDnsLookup::SRV, name);
    QEventLoop loop;
    QObject::connect(&lookup, &QDnsLookup::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutSeconds * 1000, &loop, &QEventLoop::quit);
    lookup.lookup();
    // A quit() that comes before exec() has no effect, so the loop is entered only while the
    // lookup is still running.
    if (!lookup.isFinished())
        loop.exec();
    if (!lookup.isFinished()) {
        lookup.abort();
        return std::nullopt;
    }
    QList<QDnsServiceRecord> records = lookup.serviceRecords();
    // A lower number means a higher priority in SRV records, so 10 is tried before 20.
    std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.priority() < b.priority(); });
    for (const QDnsServiceRecord& record : records) {
        QString target = record.target();
        // DNS names may end in the root's dot: "mail.example.org." loses it, and the target "."
        // becomes empty and is passed over.
        if (target.endsWith(u'.'))
            target.chop(1);
        if (!target.isEmpty())
            return Service{target, record.port()};
    }
    return std::nullopt;
}

QUrl ServiceUrl(const QString& scheme, const Service& service, const QString& user)
{
    QUrl url;
    url.setScheme(scheme);
    url.setHost(service.host);
    url.setPort(service.port);
    url.setUserName(user);
    return url;
}

}  // namespace

QUrl WellKnownDav(const QUrl& site, int timeoutSeconds)
{
    QNetworkAccessManager network;
    // CardDAV's path is asked only when CalDAV's gave no usable answer. Each request has the whole
    // timeout to itself, so the call can take twice that long.
    for (const QString& name : {QStringLiteral("caldav"), QStringLiteral("carddav")}) {
        QUrl url = site;
        url.setPath(QStringLiteral("/.well-known/") + name);
        QNetworkRequest request(url);
        // Its redirect is the answer; it is not followed, so that it can be shown.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setRawHeader("Depth", "0");
        std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, "PROPFIND"));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(timeoutSeconds * 1000, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        if (!reply->isFinished()) {
            reply->abort();
            continue;
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (status >= 300 && status < 400 && location.isValid()) {
            const QUrl target = url.resolved(location);
            // A redirect to another scheme than the site's (https to http) is not taken.
            if (target.scheme() == site.scheme())
                return target.adjusted(QUrl::RemoveUserInfo);
        }
        // 207 is the normal answer to PROPFIND and 401 asks for a login; either shows that
        // something is served at this path. Other answers, such as 404 or a redirect turned down
        // above, lead to the next name.
        if (status == 207 || status == 401 || (status >= 200 && status < 300))
            return url;
    }
    return {};
}

Discovered DiscoverServers(const QString& email, const QString& user, int timeoutSeconds)
{
    Discovered found;
    const QString domain = email.section(u'@', -1).trimmed().toLower();
    // Without an "@", section() returns the whole text, so an empty domain alone would not reveal
    // such an address.
    if (domain.isEmpty() || !email.contains(u'@')) {
        found.notes << QStringLiteral("The e-mail address names no domain to look in.");
        return found;
    }
    // The plain service is looked up only when no TLS one is published.
    if (const auto service = LookUpService(QStringLiteral("_imaps._tcp.") + domain, timeoutSeconds)) {
        found.imap = ServiceUrl(QStringLiteral("imaps"), *service, user);
    } else if (const auto plain = LookUpService(QStringLiteral("_imap._tcp.") + domain, timeoutSeconds)) {
        found.imap = ServiceUrl(QStringLiteral("imap"), *plain, user);
    }
    found.notes << (found.imap.isEmpty() ? QStringLiteral("No IMAP server is published for %1.").arg(domain)
                                         : QStringLiteral("IMAP: %1").arg(found.imap.toDisplayString()));
    QUrl site;
    site.setScheme(QStringLiteral("https"));
    site.setHost(domain);
    for (const QString& name : {QStringLiteral("_caldavs._tcp."), QStringLiteral("_carddavs._tcp.")}) {
        if (const auto service = LookUpService(name + domain, timeoutSeconds)) {
            site.setHost(service->host);
            site.setPort(service->port == 443 ? -1 : service->port);
            break;
        }
    }
    QUrl dav = WellKnownDav(site, timeoutSeconds);
    if (!dav.isEmpty()) {
        dav.setUserName(user);
        found.dav = dav;
    }
    found.notes << (found.dav.isEmpty()
                        ? QStringLiteral("No calendar or address-book server is published for %1.").arg(domain)
                        : QStringLiteral("Calendars and address books: %1").arg(found.dav.toDisplayString()));
    return found;
}

}  // namespace tw::accounts
