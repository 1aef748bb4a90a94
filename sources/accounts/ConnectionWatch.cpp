/*
 * Finds this process's sockets by walking its open descriptors and asking the kernel about each
 * one, then measures or shuts down those that match. A ConnectionWatch compares the connections to
 * its port with those known earlier, adopts the single new one and reads its byte count from the
 * kernel. Descriptors stay owned by the library that opened them, so they are shut down here but
 * not closed.
 */
#include "sources/accounts/ConnectionWatch.h"

#include <QDir>
#include <QFile>

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace tw::accounts {

namespace {

// The port a TCP socket is connected to; 0 for anything else.
quint16 PeerPort(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
        return 0;
    int type = 0;
    socklen_t typeLength = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_STREAM)
        return 0;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return 0;
    if (peer.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&peer)->sin_port);
    if (peer.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port);
    return 0;
}

std::set<int> OpenDescriptors()
{
    std::set<int> found;
    // Sockets appear here as links to names such as "socket:[123]" that exist nowhere on disk;
    // QDir lists such broken links only with the System filter.
    for (const QString& name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System)) {
        bool number = false;
        const int fd = name.toInt(&number);
        if (number)
            found.insert(fd);
    }
    return found;
}

// Whether the descriptor is this process's end of a connection from a KIO worker: KIO listens
// for its workers on a local socket named so.
bool IsKioWorkerConnection(int fd)
{
    sockaddr_un local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sun_family != AF_UNIX
        || length <= offsetof(sockaddr_un, sun_path) || local.sun_path[0] == '\0')
        return false;
    // A path may fill sun_path without a terminating zero, so the length is bounded by the array.
    const QByteArray path(local.sun_path, static_cast<int>(qstrnlen(local.sun_path, sizeof local.sun_path)));
    return path.endsWith(".kioworker.socket");
}

}  // namespace

quint64 BytesReadByProcess()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (QByteArray line = io.readLine(256); !line.isEmpty(); line = io.readLine(256))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toULongLong();
    return 0;
}

void CutKioWorkers()
{
    for (const int fd : OpenDescriptors())
        if (IsKioWorkerConnection(fd))
            ::shutdown(fd, SHUT_RDWR);
}

std::set<int> ConnectionsTo(quint16 port)
{
    std::set<int> found;
    for (const int fd : OpenDescriptors())
        if (PeerPort(fd) == port)
            found.insert(fd);
    return found;
}

bool ConnectionWatch::StillOurs() const
{
    // The library may close its socket and the number be reused for something else, so the peer
    // port is checked again before each use.
    return fd_ >= 0 && PeerPort(fd_) == port_;
}

quint64 ConnectionWatch::Received()
{
    if (!StillOurs()) {
        fd_ = -1;
        std::set<int> now = ConnectionsTo(port_);
        for (const int fd : before_)
            now.erase(fd);
        // With 5 and 9 known before and 5, 9 and 12 open now, 12 is adopted; with none or several
        // new ones the choice is unclear, and the next call tries again.
        if (now.size() != 1)
            return 0;
        fd_ = *now.begin();
        before_.insert(fd_);  // a later connection is another one
    }
    tcp_info info{};
    socklen_t length = sizeof info;
    // The kernel sets length to what it filled in; one whose tcp_info ends before this field gives
    // 0 instead of a false count.
    if (::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &length) != 0
        || length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return 0;
    return info.tcpi_bytes_received;
}

void ConnectionWatch::Cut()
{
    if (StillOurs())
        ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace tw::accounts
