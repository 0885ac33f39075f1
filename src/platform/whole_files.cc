#include "platform/whole_files.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace vesk::platform {

namespace {

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t w = ::write(fd, bytes.data(), bytes.size());
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (w == 0) return ENOSPC;  // no progress and no error: the device took nothing
    bytes.remove_prefix(static_cast<size_t>(w));
  }
  return 0;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A suffix that differs between processes and calls, for the new file's name.
std::string Suffix(unsigned attempt) {
  static uint32_t state = 0;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  state = state * 1664525u + 1013904223u + static_cast<uint32_t>(now.tv_nsec) +
          static_cast<uint32_t>(getpid()) * 2654435761u + attempt;
  char text[16];
  std::snprintf(text, sizeof text, "%08x", state);
  return text;
}

}  // namespace

int CreateNewFile(const std::string& path, std::string_view bytes, mode_t mode) {
  int fd;
  while ((fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode)) < 0) {
    if (errno != EINTR) return errno;
  }
  int err = WriteAll(fd, bytes);
  if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err != 0) ::unlink(path.c_str());
  return err;
}

int ReplaceFile(const std::string& path, std::string_view bytes) {
  struct stat old;
  const struct stat* keep = nullptr;
  if (::lstat(path.c_str(), &old) == 0) {
    if (S_ISLNK(old.st_mode)) return ELOOP;
    if (!S_ISREG(old.st_mode)) return EINVAL;
    keep = &old;
  } else if (errno != ENOENT) {
    return errno;
  }
  FileBeside file;
  if (int err = file.Begin(path, keep); err != 0) return err;
  if (int err = file.Write(bytes); err != 0) return err;
  if (int err = file.Commit(); err != 0) return err;
  ::close(file.Release());
  return 0;
}

FileBeside::~FileBeside() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty() && !committed_) ::unlink(temp_.c_str());
}

int FileBeside::Begin(const std::string& path, const struct stat* old) {
  target_ = path;
  const std::string stem = DirectoryOf(path) + "/." + NameOf(path) + ".";
  // Created new under a name nobody uses (O_EXCL: an entry or link already
  // there is never opened); readable by its owner only until it has the old
  // file's mode.
  const mode_t first = old != nullptr ? 0600 : 0644;
  for (unsigned attempt = 0; fd_ < 0; ++attempt) {
    temp_ = stem + Suffix(attempt);
    fd_ = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, first);
    if (fd_ >= 0) break;
    const int err = errno;
    if ((err != EEXIST && err != EINTR) || attempt == 100) {
      temp_.clear();
      return err;
    }
  }
  if (old != nullptr) {
    if (old->st_uid != geteuid() || old->st_gid != getegid()) {
      // Only root may give a file away; anyone else's new file is its own,
      // with the old one's mode.
      if (fchown(fd_, old->st_uid, old->st_gid) != 0) {
      }
    }
    if (fchmod(fd_, old->st_mode & 07777) != 0) return errno;
  }
  return 0;
}

int FileBeside::Write(std::string_view bytes) { return fd_ < 0 ? EBADF : WriteAll(fd_, bytes); }

int FileBeside::CopyRest(int from, off_t offset) {
  char block[16 * 1024];
  for (;;) {
    ssize_t n = ::pread(from, block, sizeof block, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    if (int err = Write(std::string_view(block, static_cast<size_t>(n))); err != 0) return err;
    offset += n;
  }
}

int FileBeside::Commit(bool to_disk) {
  if (fd_ < 0) return EBADF;
  // On the disk before it takes the name: a crash then leaves the old file
  // or the whole new one, never an empty one.
  while (to_disk && ::fsync(fd_) != 0) {
    if (errno != EINTR && errno != EINVAL && errno != EROFS) return errno;
    if (errno != EINTR) break;  // a file system without fsync (EINVAL): the rename still holds
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return errno;
  committed_ = true;
  return 0;
}

int FileBeside::Release() { return std::exchange(fd_, -1); }

}  // namespace vesk::platform
