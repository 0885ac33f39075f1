/*
 * Each function makes a socket, binds it and hands the open descriptor to the caller, who then has
 * to close it; a failure after the socket exists goes through Fail, which closes it.
 */
#include "support/sockets.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace vesk::testing {

namespace {

// Closes `fd` and gives -1, keeping the errno of what failed.
int Fail(int fd) {
  // close may change errno and hide why the bind failed.
  const int saved = errno;
  close(fd);
  errno = saved;
  return -1;
}

}  // namespace

int BindLoopbackTcp(int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Port 0 makes bind pick a free one, which getsockname then writes back into addr.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return Fail(fd);
  }
  if (port != nullptr) *port = ntohs(addr.sin_port);
  return fd;
}

int BindUnixSocket(const std::string& path) {
  sockaddr_un addr{};
  // Equal is too long as well: the copy below includes the terminating zero.
  if (path.size() >= sizeof addr.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return Fail(fd);
  return fd;
}

}  // namespace vesk::testing
