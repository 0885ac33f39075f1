// Sockets the tests listen on, reachable from this machine only: a TCP port
// on the loopback address that the system picks, or a Unix socket's path.
#pragma once

#include <string>

namespace vesk::testing {

// A TCP stream socket (close-on-exec) bound on 127.0.0.1 to a free port,
// whose number goes to `port` when it is given; not yet listening. -1, with
// errno set, when it cannot be made.
int BindLoopbackTcp(int* port = nullptr);

// A Unix stream socket (close-on-exec) bound at `path`; not yet listening.
// -1, with errno set, when it cannot be made (a path longer than a socket
// address holds among the reasons).
int BindUnixSocket(const std::string& path);

}  // namespace vesk::testing
