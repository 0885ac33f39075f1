// DOS sharing modes with open-file-description (OFD) locks.
//
// Every open announces itself with shared (read) locks on marker bytes at
// kMarkerBase, far beyond any real data:
//
//   kReads        the open may read
//   kWrites       the open may write
//   kDeniesRead   the open keeps other readers out (deny-all)
//   kDeniesWrite  the open keeps other writers out (deny-write, deny-all)
//
// An open conflicts with another when it reads and the other denies reading,
// writes and the other denies writing, or denies what the other does. Whether
// any OTHER open holds a marker is asked with F_OFD_GETLK for a write lock on
// that byte: the kernel reports a conflicting lock there, and an open file
// description's own locks never conflict with itself, so an open does not see
// its own announcement. GETLK, unlike trying the exclusive lock, needs no
// write access (a read-only descriptor cannot take write locks) and never
// holds anything exclusively, so two compatible opens (two readers that both
// deny writing) cannot make each other fail.
//
// Order: check, announce, check again. The first check turns away opens that
// conflict with a settled holder without announcing anything, so a refused
// writer never disturbs others. Announcing before the second check closes the
// race of two conflicting opens at the same moment: whichever checks second
// sees the other's announcement, so they can never both succeed. They can
// both see each other and both withdraw; then each retries after a short
// random pause, so one of them normally wins, as under DOS. Only such a
// simultaneous conflict costs the retries; a settled conflict fails at once.
//
// The locks belong to the open file description: they go on close, on the
// end of the process, and are not inherited across exec (O_CLOEXEC). Two
// Files in one process have two descriptions, so they conflict like two
// processes, which is what DOS did for two handles.
#include "platform/dos_share.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace vesk::platform::dos::share {

namespace {

constexpr off_t kMarkerBase = off_t{1} << 62;
enum Marker : int { kReads = 0, kWrites = 1, kDeniesRead = 2, kDeniesWrite = 3, kMarkerCount = 4 };
constexpr int kAttempts = 4;

struct Wants {
  bool reads, writes, denies_read, denies_write;
};

Wants WantsOf(Access access, Share share) {
  return {access != Access::kWrite, access != Access::kRead, share == Share::kDenyAll,
          share != Share::kDenyNone};
}

int LockCall(int fd, int command, short type, off_t start, off_t length, short* found_type = nullptr) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  lock.l_pid = 0;  // must be 0 for OFD locks
  while (fcntl(fd, command, &lock) != 0) {
    if (errno != EINTR) return errno;
  }
  if (found_type != nullptr) *found_type = lock.l_type;
  return 0;
}

// Whether another open holds a lock on the marker byte. *err on failure.
bool HeldByOther(int fd, Marker marker, int* err) {
  short found = F_UNLCK;
  int e = LockCall(fd, F_OFD_GETLK, F_WRLCK, kMarkerBase + marker, 1, &found);
  if (e != 0) {
    *err = e;
    return false;
  }
  return found != F_UNLCK;
}

// Whether an existing open conflicts with what `w` wants; *err on failure.
bool Conflicts(int fd, const Wants& w, int* err) {
  return (w.reads && HeldByOther(fd, kDeniesRead, err)) || (w.writes && HeldByOther(fd, kDeniesWrite, err)) ||
         (w.denies_read && HeldByOther(fd, kReads, err)) || (w.denies_write && HeldByOther(fd, kWrites, err));
}

int Announce(int fd, const Wants& w) {
  const bool mine[kMarkerCount] = {w.reads, w.writes, w.denies_read, w.denies_write};
  for (int m = 0; m < kMarkerCount; ++m) {
    if (!mine[m]) continue;
    if (int e = LockCall(fd, F_OFD_SETLK, F_RDLCK, kMarkerBase + m, 1); e != 0) return e;
  }
  return 0;
}

void Withdraw(int fd) { LockCall(fd, F_OFD_SETLK, F_UNLCK, kMarkerBase, kMarkerCount); }

// A pause of 1 to 4 ms that differs between processes, so that two opens
// that collided do not collide again in step.
void PauseBeforeRetry(int attempt) {
  static uint32_t state = static_cast<uint32_t>(getpid()) * 2654435761u;
  state = state * 1664525u + 1013904223u;
  timespec pause{0, static_cast<long>(1000000 + (state >> 8) % (3000000u * static_cast<uint32_t>(attempt)))};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

// A file system (or kernel) that offers no such locks: the file is then used
// without sharing checks, as under DOS without SHARE loaded, rather than made
// impossible to open.
bool LocksUnsupported(int err) { return err == EINVAL || err == ENOLCK || err == EOPNOTSUPP || err == ENOTSUP; }

int LockFailure(int fd, int err, bool announced) {
  if (announced) Withdraw(fd);
  return LocksUnsupported(err) ? kOk : ErrorFromErrno(err);
}

}  // namespace

int Acquire(int fd, Access access, Share share) {
  const Wants w = WantsOf(access, share);
  for (int attempt = 1;; ++attempt) {
    int err = 0;
    if (Conflicts(fd, w, &err)) return kAccessDenied;
    if (err != 0) return LockFailure(fd, err, false);
    if ((err = Announce(fd, w)) != 0) return LockFailure(fd, err, true);
    const bool conflict = Conflicts(fd, w, &err);
    if (err != 0) return LockFailure(fd, err, true);
    if (!conflict) return kOk;
    Withdraw(fd);
    if (attempt == kAttempts) return kAccessDenied;
    PauseBeforeRetry(attempt);
  }
}

}  // namespace vesk::platform::dos::share
