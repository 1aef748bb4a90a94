#pragma once

// Certificates: what a server shows, checked as every connection checks it (the system's
// store, the host name), and those an account's user accepted, which count for that account
// alone.

#include "sources/accounts/SyncRun.h"

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>
#include <QStringList>

namespace tw::accounts {

struct CertificateCheck {
    bool reached = false;  // a TLS handshake took place
    QList<QSslError> errors;  // empty: the certificate is good
    QSslCertificate certificate;  // the server's own
    QString why;  // when not reached
};

// Connects to the server (TLS at once, or after STARTTLS on an IMAP connection) and looks at
// its certificate with the pinned ones trusted too.
CertificateCheck CheckCertificate(const QString& host, quint16 port, bool startTls,
                                  const QList<QSslCertificate>& pinned, int timeoutSeconds);

// "AB:CD:..." of the certificate's DER.
QString Fingerprint(const QSslCertificate& certificate);
// The errors as one sentence.
QString CertificateErrorsText(const QList<QSslError>& errors);
// What the user is told of a refused certificate: the server, the reason and the fingerprint.
QString RefusedCertificateText(const QString& server, const CertificateCheck& check);

// A download refused for the certificate the check found: the text for the user, and what the
// window needs to offer pinning it under `hostPort` for the account.
SyncOutcome CertificateRefusal(const QString& server, const QString& hostPort, const CertificateCheck& check);

// The certificates pinned under "host:port" (see PinEntry).
QList<QSslCertificate> PinnedFor(const QStringList& pins, const QString& hostPort);

// While it lives, new connections of this process trust the account's pinned certificates
// beside the system's; the downloads of one account run one after another.
class PinnedTrust {
public:
    explicit PinnedTrust(const QList<QSslCertificate>& pinned);
    ~PinnedTrust();
    PinnedTrust(const PinnedTrust&) = delete;
    PinnedTrust& operator=(const PinnedTrust&) = delete;

private:
    QSslConfiguration saved_;
    bool changed_ = false;
};

}  // namespace tw::accounts
