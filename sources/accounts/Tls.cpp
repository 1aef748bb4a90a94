/*
 * Probes a server's certificate and handles the ones a user has pinned. The probe attempts a TLS
 * handshake with the pinned certificates added to the default trusted ones, collects the errors
 * and drops the connection without signing in. Its findings become the refusal text and the
 * SyncOutcome from which a pin can be made. PinnedFor turns stored pins back into certificates,
 * and PinnedTrust puts certificates into the process-wide default configuration for its lifetime.
 */
#include "sources/accounts/Tls.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QSslSocket>
#include <QTimer>

namespace tw::accounts {

namespace {

// Reads lines until one starts with `tag`; false on a time-out or a closed connection.
bool ReadUntilTagged(QSslSocket& socket, const QByteArray& tag, QByteArray& line, int timeoutSeconds)
{
    // The count bounds a server that keeps sending other lines; the time-out applies to each wait
    // for data, not to the whole search. A line over 4096 bytes comes in pieces that count as
    // separate lines.
    for (int lines = 0; lines < 64; ++lines) {
        while (!socket.canReadLine())
            if (!socket.waitForReadyRead(timeoutSeconds * 1000))
                return false;
        line = socket.readLine(4096);
        if (line.startsWith(tag))
            return true;
    }
    return false;
}

}  // namespace

CertificateCheck CheckCertificate(const QString& host, quint16 port, bool startTls,
                                  const QList<QSslCertificate>& pinned, int timeoutSeconds)
{
    CertificateCheck check;
    QSslSocket socket;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(pinned);
    socket.setSslConfiguration(config);
    QObject::connect(&socket, qOverload<const QList<QSslError>&>(&QSslSocket::sslErrors), &socket,
                     [&check](const QList<QSslError>& errors) { check.errors = errors; });
    if (startTls) {
        // An IMAP server speaks first, with an untagged line starting "* "; the command goes out
        // only after it, and the answer to the command carries the same tag, T1.
        socket.connectToHost(host, port);
        QByteArray line;
        if (!socket.waitForConnected(timeoutSeconds * 1000) || !ReadUntilTagged(socket, "* ", line, timeoutSeconds)) {
            check.why = socket.errorString();
            return check;
        }
        socket.write("T1 STARTTLS\r\n");
        if (!ReadUntilTagged(socket, "T1 ", line, timeoutSeconds) || !line.startsWith("T1 OK")) {
            check.why = QStringLiteral("The server %1 offers no STARTTLS.").arg(host);
            return check;
        }
        socket.startClientEncryption();
    } else {
        socket.connectToHostEncrypted(host, port);
    }
    const bool encrypted = socket.waitForEncrypted(timeoutSeconds * 1000);
    check.certificate = socket.peerCertificate();
    // The errors are recorded but not ignored, so a refused certificate fails the handshake and
    // still counts as reached. A closed port or a time-out leaves no errors, and `why` is filled
    // instead.
    check.reached = encrypted || !check.errors.isEmpty();
    if (!check.reached)
        check.why = socket.errorString();
    socket.abort();
    return check;
}

QString Fingerprint(const QSslCertificate& certificate)
{
    const QByteArray hex = certificate.digest(QCryptographicHash::Sha256).toHex().toUpper();
    QStringList pairs;
    for (qsizetype i = 0; i + 1 < hex.size(); i += 2)
        pairs << QString::fromLatin1(hex.mid(i, 2));
    return pairs.join(u':');
}

QString CertificateErrorsText(const QList<QSslError>& errors)
{
    QStringList texts;
    for (const QSslError& error : errors)
        if (!texts.contains(error.errorString()))
            texts << error.errorString();
    return texts.join(QStringLiteral("; "));
}

QString RefusedCertificateText(const QString& server, const CertificateCheck& check)
{
    return QStringLiteral("The certificate of %1 was refused: %2. Its SHA-256 fingerprint is %3.")
        .arg(server, CertificateErrorsText(check.errors), Fingerprint(check.certificate));
}

SyncOutcome CertificateRefusal(const QString& server, const QString& hostPort, const CertificateCheck& check)
{
    SyncOutcome outcome;
    outcome.failure = SyncOutcome::Failure::Certificate;
    outcome.fingerprint = Fingerprint(check.certificate);
    outcome.pinKey = hostPort;
    outcome.certificate = check.certificate.toDer();
    outcome.why = RefusedCertificateText(server, check);
    return outcome;
}

QList<QSslCertificate> PinnedFor(const QStringList& pins, const QString& hostPort)
{
    QList<QSslCertificate> found;
    for (const QString& pin : pins) {
        // A pin is "host:port", a blank and the base64 of the DER: in "mail.example.org:993
        // MII..." the blank is at 20 and the certificate starts at 21. Entries without a blank, or
        // with nothing before it, are passed over.
        const qsizetype blank = pin.indexOf(u' ');
        if (blank <= 0 || pin.left(blank) != hostPort)
            continue;
        const QSslCertificate certificate(QByteArray::fromBase64(pin.mid(blank + 1).toLatin1()), QSsl::Der);
        if (!certificate.isNull())
            found << certificate;
    }
    return found;
}

PinnedTrust::PinnedTrust(const QList<QSslCertificate>& pinned)
{
    if (pinned.isEmpty())
        return;
    saved_ = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = saved_;
    trusting.addCaCertificates(pinned);
    QSslConfiguration::setDefaultConfiguration(trusting);
    changed_ = true;
}

PinnedTrust::~PinnedTrust()
{
    // The earlier default is put back whole, so guards that overlap must end in the reverse order
    // of their creation.
    if (changed_)
        QSslConfiguration::setDefaultConfiguration(saved_);
}

}  // namespace tw::accounts
