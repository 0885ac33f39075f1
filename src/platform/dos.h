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

namespace vesk::platform::dos {

inline constexpr int kOk = 0;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;
inline constexpr int kWriteFault = 29;
inline constexpr int kReadFault = 30;
inline constexpr int kGeneralFailure = 31;
inline constexpr int kDiskFull = 39;

enum class Access { kRead, kWrite, kReadWrite };
enum class Share { kDenyNone, kDenyWrite, kDenyAll };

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

// An open file. Closes itself when destroyed.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file.
  int Open(std::string_view path, Access access, Share share);
  // Creates the file, or truncates an existing one, for reading and writing.
  int Create(std::string_view path, Share share = Share::kDenyNone);
  // Rewrites the open file whole: `bytes` (and with `keep_rest` the file's
  // own bytes past the first n) go to a new file beside it, which takes its
  // name by a rename with its mode and this open's sharing mode; this File
  // then holds the new file, positioned after the n bytes. A failure leaves
  // the old file as it was, still held here. With `to_disk` the new file is
  // on the disk before it takes the name (a crash leaves the old file or the
  // new one); without, readers still never see it half written.
  int Replace(const void* bytes, size_t n, bool keep_rest, bool to_disk = true);
  // The file at `path` with `bytes` as its whole content: an existing one is
  // opened with `share` (for reading and writing) and rewritten by Replace, a
  // missing one made the same way. The file stays open.
  int CreateWhole(std::string_view path, const void* bytes, size_t n, Share share = Share::kDenyNone,
                  bool to_disk = true);
  // Opens for appending (every write goes to the end, in one piece); creates
  // the file when it does not exist.
  int OpenAppend(std::string_view path);

  // Reads up to n bytes; *got is how many came (fewer only at the end of the
  // file). A file opened for writing only cannot be read (5).
  int Read(void* buffer, size_t n, size_t* got);
  // Writes all n bytes or fails; *written is how many went out. A file opened
  // for reading only cannot be written (5).
  int Write(const void* bytes, size_t n, size_t* written = nullptr);
  // Moves to an absolute position (beyond the end is allowed, as in DOS).
  int Seek(uint64_t position);
  // Size in bytes, or -1 with the file not open.
  int64_t Size() const;
  // Where the next read or write goes (after an appending write: the end of
  // the bytes it wrote), or -1 with the file not open.
  int64_t Position() const;
  // Cuts the file to `size` bytes.
  int Truncate(uint64_t size);
  int Close();

  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }
  // The path the file was last opened (or tried) by, as given.
  const std::string& Path() const { return path_; }
  // The host path that open looked at (see ResolvePath's `tried`).
  const std::string& HostPath() const { return host_path_; }
  // The file as a line to the sysop names it (DescribeForSysop).
  std::string ForSysop() const;
  // Why the last failing call on this file failed, in the system's words
  // (empty when nothing failed).
  const std::string& Reason() const { return reason_; }
  // Two handles are the same when they hold the same descriptor (two closed
  // ones are alike).
  bool operator==(const File& other) const { return fd_ == other.fd_; }

 private:
  int Fail(int dos_error, int host_error);

  int fd_ = -1;
  Access access_ = Access::kRead;
  Share share_ = Share::kDenyNone;
  std::string path_;
  std::string host_path_;  // the host file opened, or the one tried
  std::string reason_;
};

int Delete(std::string_view path);
// Directory search on a name (DOS find-first with all attributes): true when
// an entry by that name exists. No wildcards are needed by the door.
bool FindFirst(std::string_view path);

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
