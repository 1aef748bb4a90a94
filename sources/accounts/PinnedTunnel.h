#pragma once

// A DAV server whose certificate the user pinned for an account, reached through this process.
// KIO checks certificates in a worker process of its own against the system's store alone, so
// for such an account KDAV talks plain HTTP to a tunnel on 127.0.0.1, which opens TLS to the
// server itself, trusting the system's store and only that account's pinned certificates, and
// passes the bytes on. It lives for one download.

#include "sources/accounts/Tls.h"

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <optional>

namespace tw::accounts {

class PinnedTunnel : public QObject {
public:
    // The server `host`:`port`; `pinned` are the account's certificates for it.
    PinnedTunnel(const QString& host, quint16 port, const QList<QSslCertificate>& pinned, int timeoutSeconds);

    // Listens on 127.0.0.1 on a port of its own; false, with why, where it cannot.
    bool Listen(QString& why);
    // `url` as KDAV is given it: the same user, path and query, on the tunnel.
    QUrl Through(const QUrl& url) const;
    // The last certificate the tunnel refused, where the server showed one that is neither the
    // pinned one nor trusted by the system.
    const std::optional<CertificateCheck>& Refused() const { return refused_; }

private:
    void Accept();

    QString host_;
    quint16 port_;
    QList<QSslCertificate> pinned_;
    int timeoutSeconds_;
    QTcpServer listener_;
    std::optional<CertificateCheck> refused_;
};

// Whether a server that showed `chain` (its own certificate first) for `host` is trusted with
// the account's `pinned` certificates: it is exactly one of them, or the system's store trusts
// it by itself. A certificate that a pinned one merely signed is not.
bool TrustedWithPins(const QList<QSslCertificate>& chain, const QString& host, const QList<QSslCertificate>& pinned);

}  // namespace tw::accounts
