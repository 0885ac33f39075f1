// Files as the door opens them: DOS-like paths, DOS error codes, and the
// sharing modes that let the nodes of one BBS use the same file.
#pragma once

/// @file vesk/files.h
/// @brief Opening, reading and writing files with DOS sharing modes.
///
/// Paths are DOS-like: both "\" and "/" separate directories, runs of
/// separators count as one, and a drive such as "C:" stands for the host
/// directory named by the environment variable VESK_DRIVE_C (any letter; no
/// such variable: "path not found"). Every component is matched without
/// regard to case, an exact match first: "Config.RA" finds CONFIG.RA or
/// config.ra. A file the door creates reuses the spelling of an existing
/// entry that matches, else the name as given.
///
/// Sharing modes work as under DOS with SHARE, between the doors of all nodes
/// and between two opens in one door: deny-write lets others read but not
/// write, deny-all keeps every other open out, an open for writing fails
/// while someone denies writing, and an open that denies writing fails while
/// someone has the file open for writing. A conflict fails the open with
/// kAccessDenied (5); a door that shares a file with other nodes tries again
/// a few times (see the game in the examples). The locks go with the open
/// file (Close, or the end of the door).
///
/// Results are DOS error codes: kOk (0) for success, else one of the codes
/// below. A failure does not end the program: the door decides (RunError in
/// vesk/door.h ends it with the code as a run-time error).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::platform::dos {

inline constexpr int kOk = 0;                ///< success
inline constexpr int kFileNotFound = 2;      ///< the last component of the path does not exist
inline constexpr int kPathNotFound = 3;      ///< a directory on the way does not exist
inline constexpr int kTooManyOpenFiles = 4;  ///< no file descriptor left
inline constexpr int kAccessDenied = 5;      ///< no permission, or a sharing conflict
inline constexpr int kInvalidHandle = 6;     ///< the file is not open
inline constexpr int kWriteFault = 29;       ///< an I/O error while writing
inline constexpr int kReadFault = 30;        ///< an I/O error while reading
inline constexpr int kGeneralFailure = 31;   ///< any other failure of the system
inline constexpr int kDiskFull = 39;         ///< no room left on the file system

/// What an open file is for.
enum class Access {
  kRead,      ///< reading only
  kWrite,     ///< writing only
  kReadWrite  ///< both
};
/// What an open lets others do with the file while it is open.
enum class Share {
  kDenyNone,   ///< anything
  kDenyWrite,  ///< read it, not write it
  kDenyAll     ///< not open it at all
};

/// An open file. It closes itself when destroyed; it can be moved, not copied.
class File {
 public:
  /// A file not open yet.
  File() = default;
  /// Closes the file when it is open.
  ~File();
  /// Takes over the other file's open file; the other is left closed.
  /// @param other the file moved from
  File(File&& other) noexcept;
  /// Closes this file, then takes over the other one's open file.
  /// @param other the file moved from
  /// @return this file.
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;             ///< not copied
  File& operator=(const File&) = delete;  ///< not assigned

  /// Opens an existing file.
  /// @param path a DOS-like path
  /// @param access what it is opened for
  /// @param share what others may do with it meanwhile
  /// @return kOk, kFileNotFound, kPathNotFound, kAccessDenied (no permission,
  ///         a sharing conflict, a link where a file was expected) or another code.
  int Open(std::string_view path, Access access, Share share);
  /// Creates the file, or cuts an existing one to nothing, for reading and writing.
  /// @param path a DOS-like path; its directory must exist
  /// @param share what others may do with it meanwhile
  /// @return kOk or a DOS error code, as for Open.
  int Create(std::string_view path, Share share = Share::kDenyNone);
  /// Rewrites the open file whole, safely: the new bytes go to a new file
  /// beside it, which then takes the file's name by a rename, with its mode
  /// and this open's sharing mode; this File then holds the new file,
  /// positioned after the `n` bytes. Readers never see it half written.
  /// @param bytes the new content
  /// @param n how many bytes
  /// @param keep_rest also keep the file's own bytes past the first `n`
  /// @param to_disk have the new file on the disk before it takes the name,
  ///        so that a crash leaves the old file or the new one
  /// @return kOk or a DOS error code; on failure the old file is as it was,
  ///         still held here.
  int Replace(const void* bytes, size_t n, bool keep_rest, bool to_disk = true);
  /// Makes the file at `path` hold `bytes` as its whole content: an existing
  /// one is opened with `share` (for reading and writing) and rewritten by
  /// Replace, a missing one made the same way. The file stays open.
  /// @param path a DOS-like path
  /// @param bytes the content
  /// @param n how many bytes
  /// @param share what others may do with it meanwhile
  /// @param to_disk as for Replace
  /// @return kOk or a DOS error code, as for Open and Replace.
  int CreateWhole(std::string_view path, const void* bytes, size_t n, Share share = Share::kDenyNone,
                  bool to_disk = true);
  /// Opens for appending: every write goes to the end, in one piece, so the
  /// lines of several nodes never mix. Creates the file when it does not exist.
  /// @param path a DOS-like path
  /// @return kOk or a DOS error code, as for Open.
  int OpenAppend(std::string_view path);
  /// Reads up to `n` bytes from where the file stands.
  /// @param buffer where they go
  /// @param n how many at most
  /// @param got how many came (fewer only at the end of the file)
  /// @return kOk; kAccessDenied for a file opened for writing only;
  ///         kReadFault or another code on failure.
  int Read(void* buffer, size_t n, size_t* got);
  /// Writes all `n` bytes or fails.
  /// @param bytes what to write
  /// @param n how many
  /// @param written how many went out (may be null)
  /// @return kOk; kAccessDenied for a file opened for reading only;
  ///         kDiskFull, kWriteFault or another code on failure.
  int Write(const void* bytes, size_t n, size_t* written = nullptr);
  /// Moves to an absolute position (beyond the end is allowed, as in DOS).
  /// @param position bytes from the start
  /// @return kOk or a DOS error code.
  int Seek(uint64_t position);
  /// @return the file's size in bytes, or -1 when it is not open.
  int64_t Size() const;
  /// @return where the next read or write goes (after an appending write,
  ///         the end of what it wrote), or -1 when the file is not open.
  int64_t Position() const;
  /// Cuts the file to a size.
  /// @param size the new size in bytes
  /// @return kOk or a DOS error code.
  int Truncate(uint64_t size);
  /// Closes the file (its sharing locks go with it).
  /// @return kOk; kWriteFault when the system reports a late write error;
  ///         kInvalidHandle when it was not open.
  int Close();

  /// @return whether the file is open.
  bool IsOpen() const { return fd_ >= 0; }
  /// @return the host's descriptor of the open file, or -1.
  int Descriptor() const { return fd_; }
  /// @return the path the file was last opened (or tried) by, as given.
  const std::string& Path() const { return path_; }
  /// @return the host path that the last open looked at (where a DOS path
  ///         was mapped to), for the sysop's lines.
  const std::string& HostPath() const { return host_path_; }
  /// @return the file as a line to the sysop names it: the host path, and
  ///         the DOS path it was mapped from where it had a drive.
  std::string ForSysop() const;
  /// @return why the last failing call on this file failed, in the system's
  ///         words, for the sysop's log (empty when nothing failed).
  const std::string& Reason() const { return reason_; }
  /// Two files are the same when they hold the same open file (two closed
  /// ones are alike).
  /// @param other the other file
  /// @return whether they are the same.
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

/// Deletes a file.
/// @param path a DOS-like path
/// @return kOk, kFileNotFound, kPathNotFound, kAccessDenied or another code.
int Delete(std::string_view path);
/// Whether a file or directory of that name exists.
/// @param path a DOS-like path (no wildcards)
/// @return true when it does.
bool FindFirst(std::string_view path);

}  // namespace vesk::platform::dos

namespace vesk {
/// The file operations by their short name: vesk::dos::File, vesk::dos::kOk ...
namespace dos = platform::dos;
}  // namespace vesk
