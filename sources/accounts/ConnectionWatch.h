#pragma once

// The connections of this process to a server, watched from outside the libraries that made
// them: KIMAP keeps its socket to itself and gathers a whole literal before it hands it on, and
// KIO gathers a whole DAV answer, so one that never ends is only measured, and stopped, there.

#include <QtGlobal>

#include <set>

namespace tw::accounts {

// What this process has read so far, from files, sockets and pipes alike: KIO hands a DAV answer
// over from a worker process of its own, gathering all of it, and tells nothing of its size.
quint64 BytesReadByProcess();
// Ends this process's connections to its KIO workers: a worker so cut off ends, and its job
// fails, which is the only way left to stop a job KDAV holds.
void CutKioWorkers();

// The descriptors of this process's TCP connections to the port.
std::set<int> ConnectionsTo(quint16 port);

class ConnectionWatch {
public:
    // Given the connections to the port before the library connected.
    ConnectionWatch(quint16 port, std::set<int> before) : port_(port), before_(std::move(before)) {}

    // The bytes the connection has received; 0 while it is not found (there must be one new
    // connection to the port, else nothing is watched).
    quint64 Received();
    // Ends the connection under the library's feet (the descriptor stays its own to close), so
    // that its reads end at once.
    void Cut();

private:
    bool StillOurs() const;

    quint16 port_;
    std::set<int> before_;
    int fd_ = -1;
};

}  // namespace tw::accounts
