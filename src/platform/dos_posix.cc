// DOS services on a POSIX host: DOS-like paths resolved case-insensitively,
// files with DOS sharing modes, the directory, environment and program path.
#include "platform/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/dos_share.h"
#include "platform/whole_files.h"

namespace vesk::platform::dos {

namespace {

// Reasons of failures that have no errno of their own (negative, so that
// they never meet one).
constexpr int kNoDriveVariable = -1;
constexpr int kNotARegularFile = -2;
constexpr int kSharingConflict = -3;
constexpr int kOpenedForReading = -4;
constexpr int kOpenedForWriting = -5;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// DOS names compare without case; only ASCII letters fold, bytes >= 80h must
// match exactly (their case pairs depend on the code page).
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool HasDrive(std::string_view path) { return path.size() >= 2 && path[1] == ':' && IsDriveLetter(path[0]); }

char UpperDrive(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The path split at runs of separators; empty components are dropped.
std::vector<std::string_view> SplitComponents(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && IsSeparator(path[i])) ++i;
    size_t start = i;
    while (i < path.size() && !IsSeparator(path[i])) ++i;
    if (i > start) parts.push_back(path.substr(start, i - start));
  }
  return parts;
}

std::string Join(const std::string& base, std::string_view name) {
  if (base.empty()) return std::string(name);
  std::string out = base;
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

// Finds `name` in directory `dir` ("" is the current directory): the exact
// spelling when it exists, else an entry that matches without case. Several
// case variants without an exact match: the byte-wise smallest, so that the
// choice does not depend on the directory's order. Returns the spelling, or
// nothing with *err set to the errno of the failure (ENOENT: no such entry).
std::optional<std::string> FindEntry(const std::string& dir, std::string_view name, int* err) {
  struct stat st;
  const std::string exact = Join(dir, name);
  if (lstat(exact.c_str(), &st) == 0) return std::string(name);
  if (errno != ENOENT) {
    *err = errno;
    return std::nullopt;
  }
  // The spelling in capitals, where it exists, is what the scan below would
  // choose: of the names that differ only in case it is the byte-wise
  // smallest. BBS files are mostly named so; one look instead of a scan.
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (upper != name) {
    if (lstat(Join(dir, upper).c_str(), &st) == 0) return upper;
    if (errno != ENOENT && errno != ENOTDIR) {
      *err = errno;
      return std::nullopt;
    }
  }
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) {
    // The directory itself is missing (a drive mapped to nothing, or removed
    // meanwhile): that is a missing path, not a missing file.
    *err = errno == ENOENT ? ENOTDIR : errno;
    return std::nullopt;
  }
  std::optional<std::string> best;
  while (dirent* entry = readdir(d)) {
    std::string_view candidate(entry->d_name);
    if (SameNameIgnoringCase(candidate, name) && (!best || candidate < *best)) best = std::string(candidate);
  }
  closedir(d);
  if (!best) *err = ENOENT;
  return best;
}

// The host directory a drive letter stands for, from VESK_DRIVE_<letter>.
std::optional<std::string> DriveDirectory(char letter) {
  std::string name = "VESK_DRIVE_";
  name += UpperDrive(letter);
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// open() with O_CLOEXEC (external programs must not inherit a file, nor its
// sharing locks), retried on EINTR.
int OpenDescriptor(const std::string& host, int flags, int* fd) {
  for (;;) {
    *fd = ::open(host.c_str(), flags | O_CLOEXEC, 0644);
    if (*fd >= 0) return kOk;
    if (errno != EINTR) return ErrorFromErrno(errno);
  }
}

}  // namespace

// The one place where errno becomes a DOS code. ENOENT is "file not found"
// here; the path resolver tells a missing directory (3) from a missing file (2)
// itself, because only it knows which component was missing.
int ErrorFromErrno(int err, Operation operation) {
  switch (err) {
    case 0:
      return kOk;
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EBADF:
      return kInvalidHandle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case EIO:
      if (operation == Operation::kRead) return kReadFault;
      if (operation == Operation::kWrite) return kWriteFault;
      return kGeneralFailure;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EAGAIN:  // a lock held by someone else: DOS reports a sharing conflict as access denied
    case ETXTBSY:
    case EBUSY:
    default:
      // Anything else (EINVAL, ENOLCK, ENOMEM, ...) has no closer DOS code
      // that the door's callers tell apart; access denied makes them give up.
      return kAccessDenied;
  }
}

std::string FailureReason(int dos_error, int host_error) {
  switch (host_error) {
    case 0: break;
    case kNoDriveVariable: return "no VESK_DRIVE_ variable names that drive's directory";
    case kNotARegularFile: return "not a regular file (a pipe or socket)";
    case kSharingConflict: return "in use by another program (sharing conflict)";
    case kOpenedForReading: return "opened for reading only";
    case kOpenedForWriting: return "opened for writing only";
    default: return std::strerror(host_error);
  }
  switch (dos_error) {
    case kOk: return "no error";
    case kFileNotFound: return "file not found";
    case kPathNotFound: return "path not found";
    case kTooManyOpenFiles: return "too many open files";
    case kAccessDenied: return "access denied";
    case kInvalidHandle: return "invalid handle";
    case kWriteFault: return "write fault";
    case kReadFault: return "read fault";
    case kDiskFull: return "disk full";
    default: return "DOS error " + std::to_string(dos_error);
  }
}

namespace {

// A DOS-like path taken apart: the host directory it starts from ("" for the
// current directory) and its components.
struct SplitPath {
  std::string base;
  std::vector<std::string_view> parts;
};

// Splits `path`; on failure (an unmapped drive, an empty path) nothing, with
// the codes set.
std::optional<SplitPath> Split(std::string_view path, int* error, int* host_error) {
  SplitPath split;
  if (HasDrive(path)) {
    std::optional<std::string> drive = DriveDirectory(path[0]);
    if (!drive) {
      *error = kPathNotFound;
      *host_error = kNoDriveVariable;
      return std::nullopt;
    }
    split.base = *drive;
    path.remove_prefix(2);
  } else if (!path.empty() && IsSeparator(path[0])) {
    split.base = "/";
  } else if (path.empty()) {
    *error = kFileNotFound;
    *host_error = ENOENT;
    return std::nullopt;
  }
  split.parts = SplitComponents(path);
  return split;
}

// The first `count` components under the base, joined as spelt.
std::string Spelt(const SplitPath& split, size_t count) {
  std::string out = split.base;
  for (size_t i = 0; i < count; ++i) out = Join(out, split.parts[i]);
  return out;
}

// The name in capitals.
std::string Capitals(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// The two spellings that decide most look-ups at once: the whole path as
// given, and the same with its last component in capitals (empty when that
// is no other spelling). Where the path as given exists, every component is
// its own exact match, which is what the walk component by component would
// choose; where only the capitals variant exists, the directories are exact
// matches and the last component is the byte-wise smallest of its case
// variants, again the walk's choice.
struct Spellings {
  std::string as_given, in_capitals;
};

Spellings SpellingsOf(const SplitPath& split) {
  Spellings s;
  if (split.parts.empty()) return s;
  s.as_given = Spelt(split, split.parts.size());
  const std::string upper = Capitals(split.parts.back());
  if (upper != split.parts.back()) s.in_capitals = Join(Spelt(split, split.parts.size() - 1), upper);
  return s;
}

// The last component looked for in a directory that exists as spelt, its two
// direct spellings known to be missing: only a scan of the directory is left,
// as the walk would do. Nothing when the directory cannot be read as spelt
// (then the walk decides).
std::optional<std::optional<std::string>> ScanSpeltDirectory(const SplitPath& split, int* err) {
  const std::string dir = Spelt(split, split.parts.size() - 1);
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return std::nullopt;
  const std::string_view name = split.parts.back();
  std::optional<std::string> best;
  while (dirent* entry = readdir(d)) {
    std::string_view candidate(entry->d_name);
    if (SameNameIgnoringCase(candidate, name) && (!best || candidate < *best)) best = std::string(candidate);
  }
  closedir(d);
  if (!best) {
    *err = ENOENT;
    return std::optional<std::string>();
  }
  return std::optional<std::string>(Join(dir, *best));
}

// ResolvePath on a split path. `spellings_missing`: the caller found neither
// direct spelling (SpellingsOf) there, so they are not looked at again.
std::optional<std::string> Resolve(const SplitPath& split, bool for_create, bool spellings_missing, int* error,
                                   int* host_error, std::string* tried) {
  const std::vector<std::string_view>& parts = split.parts;
  bool last_missing = spellings_missing;
  if (!parts.empty() && !spellings_missing) {
    struct stat st;
    const Spellings s = SpellingsOf(split);
    if (lstat(s.as_given.c_str(), &st) == 0) {
      *tried = s.as_given;
      return s.as_given;
    }
    last_missing = errno == ENOENT;
    if (last_missing && !s.in_capitals.empty()) {
      if (lstat(s.in_capitals.c_str(), &st) == 0) {
        *tried = s.in_capitals;
        return s.in_capitals;
      }
      last_missing = errno == ENOENT;
    }
  }
  if (!parts.empty() && last_missing) {
    int err = 0;
    if (std::optional<std::optional<std::string>> found = ScanSpeltDirectory(split, &err)) {
      if (*found) {
        *tried = **found;
        return **found;
      }
      *tried = Spelt(split, parts.size());
      if (for_create) return *tried;
      *error = kFileNotFound;
      *host_error = err;
      return std::nullopt;
    }
  }
  // Component by component.
  std::string base = split.base;
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    int err = 0;
    std::optional<std::string> found = FindEntry(base, parts[i], &err);
    if (!found) {
      if (err == ENOENT && last && for_create) {
        found = std::string(parts[i]);
      } else {
        *error = err == ENOENT ? (last ? kFileNotFound : kPathNotFound) : ErrorFromErrno(err);
        // A directory on the way that is missing comes back as ENOTDIR (so
        // that it gives "path not found"); to the sysop it is missing.
        *host_error = err == ENOTDIR ? ENOENT : err;
        // What was looked for: the part found, then the rest as given.
        *tried = base;
        for (size_t j = i; j < parts.size(); ++j) *tried = Join(*tried, parts[j]);
        return std::nullopt;
      }
    }
    base = Join(base, *found);
  }
  if (base.empty()) base = ".";
  *tried = base;
  return base;
}

}  // namespace

std::optional<std::string> ResolvePath(std::string_view path, bool for_create, int* error, int* host_error,
                                       std::string* tried) {
  int dummy, dummy_host;
  std::string dummy_tried;
  if (error == nullptr) error = &dummy;
  if (host_error == nullptr) host_error = &dummy_host;
  if (tried == nullptr) tried = &dummy_tried;
  *error = kOk;
  *host_error = 0;
  tried->clear();
  // DOS takes a path up to its first NUL (its calls are handed ASCIIZ
  // strings): the bytes a record's field holds after one name nothing. The
  // host's calls stop there too, and a name cut there by them but not here
  // would make a new file beside it under the old file's own name.
  path = path.substr(0, path.find('\0'));
  std::optional<SplitPath> split = Split(path, error, host_error);
  if (!split) return std::nullopt;
  return Resolve(*split, for_create, false, error, host_error, tried);
}

namespace {

// A host path made absolute against the current directory.
std::string AbsoluteHostPath(std::string_view host_path) {
  if (host_path == ".") return CurrentDirectory();
  if (!host_path.empty() && host_path[0] != '/') return Join(CurrentDirectory(), host_path);
  return std::string(host_path);
}

}  // namespace

std::string HostPathTried(std::string_view path) {
  std::string tried;
  ResolvePath(path, false, nullptr, nullptr, &tried);
  return AbsoluteHostPath(tried);
}

std::string DescribeForSysop(std::string_view path, std::string_view host_path) {
  const std::string host = AbsoluteHostPath(host_path);
  if (host.empty()) return std::string(path);
  if (!HasDrive(path)) return host;
  return host + " (" + std::string(path) + ")";
}

std::string DescribeForSysop(std::string_view path) {
  std::string tried;
  ResolvePath(path, false, nullptr, nullptr, &tried);
  return DescribeForSysop(path, tried);
}

std::optional<std::string> UnmappedDrive(std::string_view path) {
  if (!HasDrive(path) || DriveDirectory(path[0])) return std::nullopt;
  const std::string letter(1, UpperDrive(path[0]));
  return "drive " + letter + ": is not mapped (VESK_DRIVE_" + letter + " is not set)";
}

// ---- File -------------------------------------------------------------------

File::~File() { Close(); }

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      access_(other.access_),
      share_(other.share_),
      path_(std::move(other.path_)),
      host_path_(std::move(other.host_path_)),
      reason_(std::move(other.reason_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    access_ = other.access_;
    share_ = other.share_;
    path_ = std::move(other.path_);
    host_path_ = std::move(other.host_path_);
    reason_ = std::move(other.reason_);
  }
  return *this;
}

namespace {

// Opens (and with O_CREAT creates) the host file behind `path` and takes the
// sharing locks. O_TRUNC is never passed: a file is truncated only after the
// sharing check passed, so that a refused Create leaves the file alone.
int OpenSharedHost(const std::string& host, bool create, bool truncate, bool append, Access access, Share share,
                   int* fd_out, int* host_error) {
  int error = kOk;
  // Write access opens read-write: the shared locks that announce an open
  // need a readable descriptor. Read is refused on write-only Files instead.
  int flags = access == Access::kRead ? O_RDONLY : O_RDWR;
  if (create) flags |= O_CREAT;
  if (append) flags |= O_APPEND;
  int fd = -1;
  // Opened without blocking: a named pipe by a file's name would otherwise
  // hold the door in open() until someone opens its other end. A regular
  // file ignores the flag; a device gets blocking use back below.
  error = OpenDescriptor(host, flags | O_NONBLOCK, &fd);
  if (error != kOk) {
    *host_error = errno;
    return error;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *host_error = errno;
    ::close(fd);
    return kAccessDenied;
  }
  if (S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    // DOS cannot open a directory as a file; a pipe or socket is no file
    // either, and reading or writing one could wait for ever on its peer.
    *host_error = S_ISDIR(st.st_mode) ? EISDIR : kNotARegularFile;
    ::close(fd);
    return kAccessDenied;
  }
  if (!S_ISREG(st.st_mode)) {
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  }
  error = share::Acquire(fd, access, share);
  if (error != kOk) *host_error = error == kAccessDenied ? kSharingConflict : 0;
  if (error == kOk && truncate) {
    while (ftruncate(fd, 0) != 0) {
      if (errno != EINTR) {
        *host_error = errno;
        error = ErrorFromErrno(errno, Operation::kWrite);
        break;
      }
    }
  }
  if (error != kOk) {
    ::close(fd);
    return error;
  }
  *fd_out = fd;
  return kOk;
}

int OpenShared(std::string_view path, bool create, bool truncate, bool append, Access access, Share share,
               int* fd_out, int* host_error, std::string* tried) {
  int error = kOk;
  std::optional<std::string> host = ResolvePath(path, create, &error, host_error, tried);
  if (!host) return error;
  return OpenSharedHost(*host, create, truncate, append, access, share, fd_out, host_error);
}

}  // namespace

int File::Fail(int dos_error, int host_error) {
  std::optional<std::string> unmapped = host_error == kNoDriveVariable ? UnmappedDrive(path_) : std::nullopt;
  reason_ = unmapped ? *unmapped : FailureReason(dos_error, host_error);
  return dos_error;
}

std::string File::ForSysop() const {
  if (path_.empty()) return "(no name given)";
  return DescribeForSysop(path_, host_path_);
}

int File::Open(std::string_view path, Access access, Share share) {
  Close();
  path_ = path;
  reason_.clear();
  int host_error = 0;
  int error = OpenShared(path, false, false, false, access, share, &fd_, &host_error, &host_path_);
  if (error != kOk) return Fail(error, host_error);
  access_ = access;
  share_ = share;
  return kOk;
}

int File::Create(std::string_view path, Share share) {
  Close();
  path_ = path;
  reason_.clear();
  int host_error = 0;
  int error = OpenShared(path, true, true, false, Access::kReadWrite, share, &fd_, &host_error, &host_path_);
  if (error != kOk) return Fail(error, host_error);
  access_ = Access::kReadWrite;
  share_ = share;
  return kOk;
}

int File::Replace(const void* bytes, size_t n, bool keep_rest, bool to_disk) {
  if (fd_ < 0) return Fail(kInvalidHandle, EBADF);
  if (access_ == Access::kRead) return Fail(kAccessDenied, kOpenedForReading);
  struct stat old;
  if (fstat(fd_, &old) != 0) return Fail(ErrorFromErrno(errno), errno);
  FileBeside next;
  auto failed = [&](int err) { return Fail(ErrorFromErrno(err, Operation::kWrite), err); };
  if (int err = next.Begin(host_path_, &old); err != 0) return failed(err);
  // The new file carries this open's sharing locks before it takes the name,
  // so that from the first open to the close no other open of the name finds
  // the file free: it meets these locks on the old file or on the new one.
  if (int rc = share::Acquire(next.Descriptor(), access_, share_); rc != kOk) {
    return Fail(rc, rc == kAccessDenied ? kSharingConflict : 0);
  }
  if (int err = next.Write(std::string_view(static_cast<const char*>(bytes), n)); err != 0) return failed(err);
  if (keep_rest && static_cast<uint64_t>(old.st_size) > n) {
    if (int err = next.CopyRest(fd_, static_cast<off_t>(n)); err != 0) return failed(err);
  }
  if (int err = next.Commit(to_disk); err != 0) return failed(err);
  ::close(std::exchange(fd_, next.Release()));
  lseek(fd_, static_cast<off_t>(n), SEEK_SET);
  return kOk;
}

int File::CreateWhole(std::string_view path, const void* bytes, size_t n, Share share, bool to_disk) {
  Close();
  path_ = path;
  reason_.clear();
  int host_error = 0;
  int error = kOk;
  // Resolved once, as for a new file: an existing entry that matches is
  // reused, else the name as given.
  if (!ResolvePath(path, true, &error, &host_error, &host_path_)) return Fail(error, host_error);
  error = OpenSharedHost(host_path_, false, false, false, Access::kReadWrite, share, &fd_, &host_error);
  if (error == kOk) {
    access_ = Access::kReadWrite;
    share_ = share;
    return Replace(bytes, n, false, to_disk);
  }
  if (error != kFileNotFound) return Fail(error, host_error);
  // Nothing there yet: the new file is made beside the name all the same, so
  // that nobody ever sees it half written.
  FileBeside next;
  auto failed = [&](int err) { return Fail(ErrorFromErrno(err, Operation::kWrite), err); };
  if (int err = next.Begin(host_path_, nullptr); err != 0) return failed(err);
  if (int rc = share::Acquire(next.Descriptor(), Access::kReadWrite, share); rc != kOk) {
    return Fail(rc, rc == kAccessDenied ? kSharingConflict : 0);
  }
  if (int err = next.Write(std::string_view(static_cast<const char*>(bytes), n)); err != 0) return failed(err);
  if (int err = next.Commit(to_disk); err != 0) return failed(err);
  fd_ = next.Release();
  access_ = Access::kReadWrite;
  share_ = share;
  return kOk;
}

int File::OpenAppend(std::string_view path) {
  Close();
  path_ = path;
  reason_.clear();
  // O_APPEND: the kernel places each write at the end as one piece, so nodes
  // appending to one log never interleave inside a line.
  int host_error = 0;
  int error = OpenShared(path, true, false, true, Access::kWrite, Share::kDenyNone, &fd_, &host_error, &host_path_);
  if (error != kOk) return Fail(error, host_error);
  access_ = Access::kWrite;
  return kOk;
}

int File::Read(void* buffer, size_t n, size_t* got) {
  size_t done = 0;
  if (got != nullptr) *got = 0;
  if (fd_ < 0) return Fail(kInvalidHandle, EBADF);
  if (access_ == Access::kWrite) return Fail(kAccessDenied, kOpenedForWriting);
  char* out = static_cast<char*>(buffer);
  while (done < n) {
    ssize_t r = ::read(fd_, out + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (got != nullptr) *got = done;
      return Fail(ErrorFromErrno(errno, Operation::kRead), errno);
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  if (got != nullptr) *got = done;
  return kOk;
}

int File::Write(const void* bytes, size_t n, size_t* written) {
  size_t done = 0;
  if (written != nullptr) *written = 0;
  if (fd_ < 0) return Fail(kInvalidHandle, EBADF);
  if (access_ == Access::kRead) return Fail(kAccessDenied, kOpenedForReading);
  const char* in = static_cast<const char*>(bytes);
  while (done < n) {
    ssize_t w = ::write(fd_, in + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (written != nullptr) *written = done;
      return Fail(ErrorFromErrno(errno, Operation::kWrite), errno);
    }
    if (w == 0) {
      if (written != nullptr) *written = done;
      return Fail(kDiskFull, ENOSPC);  // no progress and no error: the device took nothing
    }
    done += static_cast<size_t>(w);
  }
  if (written != nullptr) *written = done;
  return kOk;
}

int File::Seek(uint64_t position) {
  if (fd_ < 0) return Fail(kInvalidHandle, EBADF);
  if (position > static_cast<uint64_t>(INT64_MAX)) return Fail(kAccessDenied, EINVAL);
  if (lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) return Fail(ErrorFromErrno(errno), errno);
  return kOk;
}

int64_t File::Size() const {
  if (fd_ < 0) return -1;
  struct stat st;
  if (fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t File::Position() const {
  if (fd_ < 0) return -1;
  return static_cast<int64_t>(lseek(fd_, 0, SEEK_CUR));
}

int File::Truncate(uint64_t size) {
  if (fd_ < 0) return Fail(kInvalidHandle, EBADF);
  if (access_ == Access::kRead) return Fail(kAccessDenied, kOpenedForReading);
  if (size > static_cast<uint64_t>(INT64_MAX)) return Fail(kAccessDenied, EINVAL);
  while (ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return Fail(ErrorFromErrno(errno, Operation::kWrite), errno);
  }
  return kOk;
}

int File::Close() {
  if (fd_ < 0) return kInvalidHandle;
  int fd = std::exchange(fd_, -1);
  // The sharing locks go with the descriptor. close() is not retried on
  // EINTR: on Linux the descriptor is gone either way.
  if (::close(fd) != 0 && errno != EINTR) return Fail(ErrorFromErrno(errno, Operation::kWrite), errno);
  return kOk;
}

// ---- Names, directories, environment -------------------------------------------

int Delete(std::string_view path) {
  int error = kOk;
  std::optional<std::string> host = ResolvePath(path, false, &error);
  if (!host) return error;
  struct stat st;
  if (lstat(host->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kAccessDenied;
  if (unlink(host->c_str()) != 0) return ErrorFromErrno(errno);
  return kOk;
}

bool FindFirst(std::string_view path) {
  int error = kOk;
  std::optional<std::string> host = ResolvePath(path, false, &error);
  if (!host) return false;
  struct stat st;
  return stat(host->c_str(), &st) == 0;
}

std::optional<std::string> GetEnv(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string CurrentDirectory() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
}

int ChangeDirectory(std::string_view path) {
  int error = kOk;
  std::optional<std::string> host = ResolvePath(path, false, &error);
  // DOS reports every missing part of a directory path as "path not found".
  if (!host) return error == kFileNotFound ? kPathNotFound : error;
  if (chdir(host->c_str()) != 0) return errno == ENOENT ? kPathNotFound : ErrorFromErrno(errno);
  return kOk;
}

std::string FullPath(std::string_view path) {
  path = path.substr(0, path.find('\0'));  // as ResolvePath takes it
  std::string prefix;
  char separator = '/';
  bool trailing = !path.empty() && IsSeparator(path.back());
  std::vector<std::string_view> stack;
  std::string cwd;
  if (HasDrive(path)) {
    // A drive path stays a DOS path; "C:NAME" counts from the drive's root,
    // as the door keeps no current directory per drive.
    prefix = {UpperDrive(path[0]), ':', '\\'};
    separator = '\\';
    path.remove_prefix(2);
  } else {
    prefix = "/";
    if (path.empty() || !IsSeparator(path[0])) {
      cwd = CurrentDirectory();
      for (std::string_view part : SplitComponents(cwd)) stack.push_back(part);
    }
  }
  for (std::string_view part : SplitComponents(path)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!stack.empty()) stack.pop_back();
      continue;
    }
    stack.push_back(part);
  }
  std::string out = prefix;
  for (size_t i = 0; i < stack.size(); ++i) {
    if (i > 0) out += separator;
    out += stack[i];
  }
  if (trailing && !stack.empty()) out += separator;
  return out;
}

std::string ProgramPath() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) break;
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
  // No /proc: the name the program was started by, as the kernel kept it.
  const char* name = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (name == nullptr || *name == '\0') return {};
  if (char* real = realpath(name, nullptr)) {
    std::string out(real);
    std::free(real);
    return out;
  }
  return FullPath(name);
}

}  // namespace vesk::platform::dos
