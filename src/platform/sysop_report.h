// Lines for the sysop on standard error.
//
// The door's own messages say what went wrong in the words the BBS expects;
// they rarely say which file, or why. Every failure a sysop must act on also
// gets one line here, naming the file or link, what the door tried, and the
// system's reason:
//
//   vesk: cannot open the caller's link VESK_PORT0=telnet:7: Bad file descriptor
//   vesk: cannot open /bbs/door/varnotte.cfg: No such file or directory
//
// While the local screen is drawn on the very terminal standard error goes
// to, the lines are kept and written once the terminal has been given back.
#pragma once

#include <string>
#include <string_view>

namespace vesk::platform {

// "vesk: cannot <operation> <subject>: <reason>" on standard error (without
// ": <reason>" when the reason is empty).
void ReportFailure(std::string_view operation, std::string_view subject, std::string_view reason);

// Bytes for standard error: written at once, or kept while the terminal
// standard error goes to is the local screen.
void WriteStderr(std::string_view bytes);
// Writes out what was kept. Called at the very end of the program.
void FlushDeferredStderr();

}  // namespace vesk::platform
