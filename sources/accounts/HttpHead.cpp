/*
 * Checks the head of an HTTP/1.x request and rebuilds it around a given Host header.
 * RewriteRequestHead splits the head into lines, tests the request line and then each header with
 * the predicates above it, and copies what passes. At the first thing it does not accept it
 * returns nothing and puts a phrase in `why`, so a half-built head never reaches the caller.
 */
#include "sources/accounts/HttpHead.h"

#include <QList>
#include <QUrl>

namespace tw::accounts {

namespace {

// RFC 9110 token characters: what a method and a header's name are made of.
bool IsToken(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && !QByteArray("!#$%&'*+-.^_`|~").contains(c))
            return false;
    }
    return true;
}

bool HasControl(const QByteArray& text)
{
    // The cast keeps bytes from 0x80 up from counting as negative, and so as controls, where char
    // is signed. A CR or LF inside a line is caught here, so it cannot start another line in the
    // rewritten head.
    for (const char c : text)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
            return true;
    return false;
}

bool IsRequestLine(const QByteArray& line)
{
    // Two spaces in a row make an empty fourth part, so such a line is refused.
    const QList<QByteArray> parts = line.split(' ');
    return parts.size() == 3 && IsToken(parts[0]) && parts[1].startsWith('/') && !HasControl(parts[1])
           && (parts[2] == "HTTP/1.1" || parts[2] == "HTTP/1.0");
}

}  // namespace

QByteArray HostHeader(const QString& host, quint16 port)
{
    // QUrl gives a name of other letters as such (its ASCII form is what the server knows).
    const QByteArray name = host.contains(u':') ? '[' + host.toLatin1() + ']' : QUrl::toAce(host);
    return port == 443 ? name : name + ':' + QByteArray::number(port);
}

std::optional<RequestHead> RewriteRequestHead(const QByteArray& head, const QByteArray& host, QString& why)
{
    if (head.size() > kMaxRequestHead) {
        why = QStringLiteral("a request head of more than %1 bytes").arg(kMaxRequestHead);
        return std::nullopt;
    }
    if (!head.endsWith("\r\n\r\n")) {
        why = QStringLiteral("a request head without its end");
        return std::nullopt;
    }
    // Only the last line loses its CR together with the tail: "GET / HTTP/1.1\r\nA: b\r\n\r\n"
    // splits into "GET / HTTP/1.1\r" and "A: b". The loop therefore checks and strips every line
    // but the last.
    QList<QByteArray> lines = head.left(head.size() - 4).split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].endsWith('\r')) {
            why = QStringLiteral("a line of the request head not ended by CRLF");
            return std::nullopt;
        }
        lines[i].chop(1);
    }
    if (!IsRequestLine(lines.first())) {
        why =
            QStringLiteral("a request line that is not one of a path: ") + QString::fromLatin1(lines.first().left(80));
        return std::nullopt;
    }
    RequestHead rewritten;
    rewritten.bytes = lines.first() + "\r\nHost: " + host + "\r\n";
    bool hadHost = false;
    bool hadLength = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype colon = line.indexOf(':');
        // No colon gives -1 and an empty name gives 0. A space before the colon, or a continuation
        // line that starts with one, fails the token test.
        if (colon <= 0 || !IsToken(line.left(colon)) || HasControl(line)) {
            why = QStringLiteral("a malformed header in a request");
            return std::nullopt;
        }
        const QByteArray name = line.left(colon).toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "host") {
            if (hadHost) {
                why = QStringLiteral("a request naming its host twice");
                return std::nullopt;
            }
            hadHost = true;
            continue;  // in its place already
        }
        if (name == "transfer-encoding") {
            why = QStringLiteral("a request whose body is sent in chunks");
            return std::nullopt;
        }
        if (name == "content-length") {
            // Fifteen digits always fit a qint64, so the conversion below cannot overflow; signs,
            // lists such as "5, 5" and an empty value are refused.
            bool digits = !value.isEmpty() && value.size() <= 15;
            for (const char c : value)
                digits = digits && c >= '0' && c <= '9';
            if (hadLength || !digits) {
                why = QStringLiteral("a request whose body's length is not one number");
                return std::nullopt;
            }
            hadLength = true;
            rewritten.bodyBytes = value.toLongLong();
        }
        rewritten.bytes += line + "\r\n";
    }
    rewritten.bytes += "\r\n";
    return rewritten;
}

}  // namespace tw::accounts
