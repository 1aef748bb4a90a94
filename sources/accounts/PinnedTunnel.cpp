/*
 * Relays plain HTTP from a local listener to a TLS server, checking the server's certificate
 * against the account's pins and the system's store. Each accepted client gets a TunnelConnection,
 * which pairs it with a TLS socket of its own and deletes itself once closed. Nothing is forwarded
 * in either direction until Encrypted has accepted the certificate; a refusal travels through a
 * callback into the tunnel's refused_. Listen has to succeed before Through gives a usable URL,
 * and the sockets advance on signals, so their thread needs a running event loop.
 */
#include "sources/accounts/PinnedTunnel.h"

#include "sources/accounts/HttpHead.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace tw::accounts {

namespace {

// What either side may have waiting before the tunnel stops reading from the other: a server
// that sends faster than KIO takes must not fill this process's memory.
constexpr qint64 kHighWater = 256 * 1024;

// One connection of KIO's, and its own TLS connection to the server. Requests are read head by
// head, their Host put right, bodies passed on by their length; answers pass back unchanged.
class TunnelConnection : public QObject {
public:
    using RefusedFunction = std::function<void(const CertificateCheck&)>;

    TunnelConnection(QTcpSocket* client, const QString& host, quint16 port, const QList<QSslCertificate>& pinned,
                     int timeoutSeconds, RefusedFunction refused, QObject* owner)
        : QObject(owner), client_(client), server_(new QSslSocket(this)), host_(host),
          hostHeader_(HostHeader(host, port)), pinned_(pinned), refused_(std::move(refused))
    {
        // A socket from nextPendingConnection is a child of the listener; taken over here, it is
        // deleted together with this connection.
        client_->setParent(this);
        client_->setReadBufferSize(kHighWater);
        server_->setReadBufferSize(kHighWater);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        // As an added authority, a self-signed pinned certificate can pass the handshake, but so
        // can one that a pin merely signed. Encrypted therefore checks again.
        config.addCaCertificates(pinned_);
        server_->setSslConfiguration(config);

        connect(server_, qOverload<const QList<QSslError>&>(&QSslSocket::sslErrors), this,
                [this](const QList<QSslError>& errors) { Refuse(errors); });  // not ignored: the handshake fails
        connect(server_, &QSslSocket::encrypted, this, &TunnelConnection::Encrypted);
        connect(client_, &QTcpSocket::readyRead, this, &TunnelConnection::ForwardRequests);
        // Each socket's bytesWritten drives the direction that fills it, so a loop that stopped at
        // kHighWater resumes as the socket drains.
        connect(server_, &QSslSocket::bytesWritten, this, &TunnelConnection::ForwardRequests);
        connect(server_, &QSslSocket::readyRead, this, &TunnelConnection::ForwardAnswers);
        connect(client_, &QTcpSocket::bytesWritten, this, &TunnelConnection::ForwardAnswers);
        connect(server_, &QSslSocket::disconnected, this, &TunnelConnection::ServerGone);
        connect(client_, &QTcpSocket::disconnected, this, &TunnelConnection::Close);
        connect(server_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            // A server may end its answer by closing; ServerGone then still delivers what is
            // buffered, which Close would throw away.
            if (error != QAbstractSocket::RemoteHostClosedError)
                Close();
        });
        connect(client_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (error != QAbstractSocket::RemoteHostClosedError)
                Close();
        });
        // A server that never finishes its handshake is given up as any silent server is.
        QTimer::singleShot(timeoutSeconds * 1000, this, [this] {
            if (!trusted_)
                Close();
        });
        server_->connectToHostEncrypted(host_, port);
    }

private:
    void Encrypted()
    {
        // TrustedWithPins judges the first entry, so the server's own certificate has to head the
        // list.
        QList<QSslCertificate> chain = server_->peerCertificateChain();
        if (chain.isEmpty() || chain.first() != server_->peerCertificate())
            chain.prepend(server_->peerCertificate());
        if (!TrustedWithPins(chain, host_, pinned_)) {
            Refuse({QSslError(QSslError::CertificateUntrusted, server_->peerCertificate())});
            // Not while the socket is still telling of its handshake; nothing is sent meanwhile.
            QMetaObject::invokeMethod(this, &TunnelConnection::Close, Qt::QueuedConnection);
            return;
        }
        trusted_ = true;
        // Both directions returned early until now, and bytes that arrived meanwhile may not
        // signal again, so each is started by hand.
        ForwardRequests();
        ForwardAnswers();
    }

    void Refuse(const QList<QSslError>& errors)
    {
        CertificateCheck check;
        check.reached = true;
        check.errors = errors;
        check.certificate = server_->peerCertificate();
        refused_(check);
    }

    // Alternates between copying a body, while bodyLeft_ is above zero, and collecting a head in
    // in_ up to its blank line. Say in_ holds 300 bytes: a 200-byte head with a 50-byte body, then
    // the start of another request. The head is rewritten and sent, 50 bytes follow as body, and
    // the last 50 stay for the next head.
    void ForwardRequests()
    {
        if (!trusted_ || closed_ || serverGone_)
            return;
        while (server_->bytesToWrite() < kHighWater) {
            if (bodyLeft_ > 0) {
                if (in_.isEmpty())
                    in_ = client_->read(std::min(bodyLeft_, kHighWater));
                if (in_.isEmpty())
                    return;
                const qsizetype part = static_cast<qsizetype>(std::min<qint64>(in_.size(), bodyLeft_));
                server_->write(in_.constData(), part);
                in_.remove(0, part);
                bodyLeft_ -= part;
                continue;
            }
            const qsizetype end = in_.indexOf("\r\n\r\n");
            if (end < 0) {
                if (in_.size() >= kMaxRequestHead) {
                    Close();  // no head is so long
                    return;
                }
                // The size test above leaves room for at least one byte, and this limit keeps in_
                // from growing past kMaxRequestHead.
                const QByteArray more = client_->read(kMaxRequestHead - in_.size());
                if (more.isEmpty())
                    return;
                in_ += more;
                continue;
            }
            QString why;
            const std::optional<RequestHead> head = RewriteRequestHead(in_.left(end + 4), hostHeader_, why);
            if (!head) {
                Close();  // KIO sends no such request: nothing of it reaches the server
                return;
            }
            in_.remove(0, end + 4);
            server_->write(head->bytes);
            bodyLeft_ = head->bodyBytes;
        }
    }

    void ForwardAnswers()
    {
        if (!trusted_ || closed_)
            return;
        // Bytes not taken stay in server_, whose limited read buffer then holds the server back.
        while (client_->bytesToWrite() < kHighWater && server_->bytesAvailable() > 0)
            client_->write(server_->read(kHighWater));
        if (serverGone_ && server_->bytesAvailable() == 0)
            client_->disconnectFromHost();  // once what is waiting has gone out
    }

    void ServerGone()
    {
        // Set first, so that ForwardAnswers ends the client's connection once the buffer is empty.
        // Before the certificate is accepted it passes nothing on, hence the Close below.
        serverGone_ = true;
        ForwardAnswers();
        if (!trusted_)
            Close();
    }

    void Close()
    {
        if (closed_)
            return;
        // Set before the aborts, whose disconnected signals lead back into Close and ServerGone.
        // Deletion is deferred because the call may come from a signal of one of the child
        // sockets.
        closed_ = true;
        server_->abort();
        client_->abort();
        deleteLater();
    }

    QTcpSocket* client_;
    QSslSocket* server_;
    QString host_;
    QByteArray hostHeader_;
    QList<QSslCertificate> pinned_;
    RefusedFunction refused_;
    QByteArray in_;  // read from KIO, not yet sent on
    qint64 bodyLeft_ = 0;  // of the request being sent on
    bool trusted_ = false;
    bool serverGone_ = false;
    bool closed_ = false;
};

}  // namespace

bool TrustedWithPins(const QList<QSslCertificate>& chain, const QString& host, const QList<QSslCertificate>& pinned)
{
    if (chain.isEmpty() || chain.first().isNull())
        return false;
    // A pin matches only as the identical certificate. The static verify does not see the
    // authorities added to a socket's configuration, so a certificate signed by a pin fails here.
    return pinned.contains(chain.first()) || QSslCertificate::verify(chain, host).isEmpty();
}

PinnedTunnel::PinnedTunnel(const QString& host, quint16 port, const QList<QSslCertificate>& pinned, int timeoutSeconds)
    : host_(host), port_(port), pinned_(pinned), timeoutSeconds_(timeoutSeconds)
{
    connect(&listener_, &QTcpServer::newConnection, this, &PinnedTunnel::Accept);
}

bool PinnedTunnel::Listen(QString& why)
{
    // Port 0 lets the system choose a free port, which Through reads back from the listener.
    if (listener_.listen(QHostAddress::LocalHost, 0))
        return true;
    why = QStringLiteral("The tunnel to %1 could not listen on 127.0.0.1: %2").arg(host_, listener_.errorString());
    return false;
}

QUrl PinnedTunnel::Through(const QUrl& url) const
{
    QUrl through = url;
    through.setScheme(QStringLiteral("http"));
    through.setHost(QStringLiteral("127.0.0.1"));
    through.setPort(listener_.serverPort());
    return through;
}

void PinnedTunnel::Accept()
{
    // One signal may stand for several waiting clients, so the queue is emptied.
    while (QTcpSocket* client = listener_.nextPendingConnection())
        new TunnelConnection(
            client, host_, port_, pinned_, timeoutSeconds_, [this](const CertificateCheck& check) { refused_ = check; },
            this);
}

}  // namespace tw::accounts
