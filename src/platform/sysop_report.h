// Lines for the sysop.
//
// The door's own messages say what went wrong in the words the BBS expects;
// they rarely say which file, or why. Every failure a sysop must act on also
// gets one line here, naming the file or link, what the door tried, and the
// system's reason:
//
//   vesk: cannot open the caller's link VESK_PORT0=telnet:7: Bad file descriptor
//   vesk: cannot open /bbs/door/varnotte.cfg: No such file or directory
//
// Where the lines go is settled once at start-up (PrepareSysopLines), while
// the descriptors are still as the BBS handed them over:
//   - to the sysop log VESK_SYSOP_LOG names, whenever it names one;
//   - to standard error as well, unless standard error is the caller's line
//     or the caller's terminal (a BBS that runs its doors on a pty gives
//     them one terminal for all three streams): a sysop line never reaches
//     the caller. Then, with no sysop log named, they go to
//     vesk-sysop.log in the directory the door was started in (the node's
//     directory, where the drop files are), so they still reach the sysop.
// A sysop log the door makes is created mode 0600; one that is there is
// appended to (never through a symbolic link, never anything but a regular
// file). Before PrepareSysopLines (tests that build no door) the lines go to
// standard error.
//
// While the local screen is drawn on the very terminal standard error goes
// to, the lines for standard error are kept and written once the terminal
// has been given back.
#pragma once

#include <string>
#include <string_view>

namespace vesk::platform {

// Settles where sysop lines go (see above). Called once the door starts;
// again, it settles them afresh (tests).
void PrepareSysopLines();

// Opens a sysop log for appending, as above: made new 0600 when it is not
// there, never through a symbolic link, a regular file only. Empty and *fd
// set on success, else why not (the system's reason, or what the path is).
std::string OpenSysopLog(const std::string& path, int* fd);

// "vesk: cannot <operation> <subject>: <reason>" for the sysop (without
// ": <reason>" when the reason is empty).
void ReportFailure(std::string_view operation, std::string_view subject, std::string_view reason);

// Bytes for the sysop: to the sysop log, and to standard error unless it is
// the caller's; for standard error written at once, or kept while the
// terminal standard error goes to is the local screen.
void WriteStderr(std::string_view bytes);
// Writes out what was kept. Called at the very end of the program.
void FlushDeferredStderr();
// Whether the local screen is drawn on a terminal now (a view that is not
// headless): the host says so whenever it installs its view.
void SetScreenOnTerminal(bool on);

}  // namespace vesk::platform
