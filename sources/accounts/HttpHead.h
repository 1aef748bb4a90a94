#pragma once

// The head of one HTTP request on its way through the pinned tunnel to a DAV server: KIO sends
// it to the tunnel's own address, so the Host it names is put right for the server's virtual
// hosts. Only what KIO sends is taken: a body by Content-Length, nothing chunked.

#include <QByteArray>
#include <QString>
#include <optional>

namespace tw::accounts {

// A head larger than this is refused: KIO's are far smaller.
inline constexpr qsizetype kMaxRequestHead = 64 * 1024;

struct RequestHead {
    QByteArray bytes;  // the head to send on, up to and with its blank line
    qint64 bodyBytes = 0;  // what follows it of this request
};

// The "Host" header's value for a server: "host", "host:port" where the port is not HTTPS's
// own, IPv6 addresses in brackets.
QByteArray HostHeader(const QString& host, quint16 port);

// The head (the request line and the headers up to and with CRLF CRLF) with its Host header set
// to `host`; nothing, with why, for a head that is malformed, names another server (anything
// but a path as its target), is chunked, or whose body's length is not one plain number.
std::optional<RequestHead> RewriteRequestHead(const QByteArray& head, const QByteArray& host, QString& why);

}  // namespace tw::accounts
