// DOS services on a POSIX host.
//
// Paths are DOS-like: both "\" and "/" separate directories, runs of
// separators count as one, and a drive prefix such as "C:" stands for the host
// directory named by the environment variable VESK_DRIVE_C (any letter; no
// such variable: "path not found"). Every component is matched
// case-insensitively, an exact match first, because DOS names are: "Config.RA"
// finds CONFIG.RA or config.ra. A file the door creates reuses the spelling of
// an existing entry that matches, else the name as given.
//
// Sharing modes are enforced as DOS did, between processes and between two
// opens in the same process, with open-file-description locks (F_OFD_SETLK)
// on marker bytes far beyond any real data: deny-write lets others read but
// not write, deny-all keeps every other open out, an open for writing fails
// while someone denies writing, and an open that denies writing fails while
// someone has the file open for writing. A conflict fails the open with
// "access denied" (5). The locks go with the descriptor (close, or the end of
// the process). On a file system without such locks files open unchecked,
// as under DOS without SHARE. The scheme is described in dos_share.cc.
//
// Results are DOS error codes: 0 for success, else 2 file not found, 3 path
// not found, 4 too many open files, 5 access denied, 6 invalid handle,
// 29 write fault, 30 read fault, 31 general failure, 39 disk full (errno is
// mapped in one place, ErrorFromErrno). A missing directory on the way gives
// 3, a missing last component 2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vesk/files.h"  // File, the sharing modes, the error codes

namespace vesk::platform::dos {

// What a failing call was doing: an I/O error is a read fault on reading and
// a write fault on writing (and on closing, which reports late write errors).
enum class Operation { kOther, kRead, kWrite };

// DOS error code for an errno value.
int ErrorFromErrno(int err, Operation operation = Operation::kOther);

// Host path of a DOS-like path. `for_create`: the last component need not
// exist (an existing entry that matches case-insensitively is still reused).
// On failure returns nothing and sets *error to the DOS code. `tried` gets the
// host path looked at: the one found, or the part that was found followed by
// the rest as given; empty when the path's drive is not mapped.
std::optional<std::string> ResolvePath(std::string_view path, bool for_create, int* error,
                                       int* host_error = nullptr, std::string* tried = nullptr);

// The absolute host path that resolving `path` looks at (ResolvePath's
// `tried`); empty when its drive is not mapped.
std::string HostPathTried(std::string_view path);
// A path as a line to the sysop names it: the host path tried (absolute), and
// after it in parentheses the DOS path it was mapped from, where it had a
// drive; a drive path whose drive is not mapped as it is.
std::string DescribeForSysop(std::string_view path, std::string_view host_path);
// The same, resolving `path` for it.
std::string DescribeForSysop(std::string_view path);
// For a path on a drive that no VESK_DRIVE_<L> maps: the reason, naming the
// variable that would map it ("drive D: is not mapped (VESK_DRIVE_D is not
// set)"). Nothing for any other path.
std::optional<std::string> UnmappedDrive(std::string_view path);

// The system's reason for a failure, for the sysop: the host's own text for
// `host_error` (an errno value) when there is one, else a text for the DOS code.
std::string FailureReason(int dos_error, int host_error = 0);

std::optional<std::string> GetEnv(std::string_view name);

// The current directory, as the host names it (no separator at the end, except
// for the root).
std::string CurrentDirectory();
int ChangeDirectory(std::string_view path);
// Full path of a DOS-like path: a drive path keeps its drive and backslashes,
// any other path becomes an absolute host path, "." and ".." removed.
std::string FullPath(std::string_view path);
// The program file's own path, as the host started it (full path).
std::string ProgramPath();

}  // namespace vesk::platform::dos
