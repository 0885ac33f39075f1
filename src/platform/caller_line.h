// Which terminal and which descriptors are the caller's line, as the
// environment names it (VESK_PORT<n>, see linux_fossil.h). Only the
// environment and the open files are looked at, no driver: the sysop's lines
// and the terminal view ask before any port is opened, and must never write
// to, or draw on, what is the caller's.
#pragma once

#include <sys/types.h>

#include <string_view>

namespace vesk::platform {

// Whether a caller's link the environment names (any port's VESK_PORT<n>)
// is the terminal of `session`: stdio while the door's standard input or
// output is that terminal, or a serial device that is the terminal itself.
// A door started from the sysop's shell for a local call, or with its
// caller on a socket, leaves the terminal to the sysop's screen.
bool CallerOnTerminal(pid_t session);

// Whether descriptor `fd` is the caller's line or the caller's terminal:
// the same open file, socket or terminal device as a link the environment
// names (stdio: the door's standard input or output; telnet:N, raw:N:
// descriptor N; a device path: that device). Standard error there must
// never carry the sysop's lines.
bool CallerOnDescriptor(int fd);

// The same for one link value (a VESK_PORT<n> value): whether `fd` is the
// line or the terminal that `link` names.
bool LinkHolds(std::string_view link, int fd);

}  // namespace vesk::platform
