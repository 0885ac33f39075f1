// DOS sharing modes with open-file-description (OFD) locks.
//
// Every open announces its mode (access and sharing) with one shared (read)
// lock on the mode's own marker byte, at kMarkerBase plus its slot in
// kSlotOrder, far beyond any real data. Whether any OTHER open holds a mode
// that conflicts with ours is asked with one F_OFD_GETLK for a write lock
// over the run of slots of the conflicting modes: the kernel reports a lock
// there, and an open file description's own locks never conflict with
// itself, so an open does not see its own announcement. The slots are
// ordered so that the modes that conflict with any one mode lie side by side
// (checked at compile time below): one call answers, and an open costs three
// lock calls (check, announce, check again). GETLK, unlike trying the
// exclusive lock, needs no write access (a read-only descriptor cannot take
// write locks) and never holds anything exclusively, so two compatible opens
// (two readers that both deny writing) cannot make each other fail.
//
// Two opens conflict when one reads and the other denies reading, or one
// writes and the other denies writing (deny-all denies both, deny-write
// writing only).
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
constexpr int kAttempts = 4;

struct Mode {
  Access access;
  Share share;
};

constexpr bool Reads(Access a) { return a != Access::kWrite; }
constexpr bool Writes(Access a) { return a != Access::kRead; }
constexpr bool DeniesReading(Share s) { return s == Share::kDenyAll; }
constexpr bool DeniesWriting(Share s) { return s != Share::kDenyNone; }

constexpr bool Conflict(Mode a, Mode b) {
  return (Reads(a.access) && DeniesReading(b.share)) || (Writes(a.access) && DeniesWriting(b.share)) ||
         (Reads(b.access) && DeniesReading(a.share)) || (Writes(b.access) && DeniesWriting(a.share));
}

constexpr int kModes = 9;

// The marker slot of each mode. In this order the modes that conflict with
// any one mode form one run of slots. A mode that conflicts with itself
// (a writer denying writes, every deny-all) lies inside its own run: its own
// lock never answers its own check, another open's lock on the slot does.
constexpr Mode kSlotOrder[kModes] = {
    {Access::kRead, Share::kDenyNone},       {Access::kRead, Share::kDenyWrite},
    {Access::kRead, Share::kDenyAll},        {Access::kWrite, Share::kDenyAll},
    {Access::kReadWrite, Share::kDenyAll},   {Access::kWrite, Share::kDenyWrite},
    {Access::kReadWrite, Share::kDenyWrite}, {Access::kWrite, Share::kDenyNone},
    {Access::kReadWrite, Share::kDenyNone},
};

constexpr int SlotOf(Mode m) {
  for (int i = 0; i < kModes; ++i) {
    if (kSlotOrder[i].access == m.access && kSlotOrder[i].share == m.share) return i;
  }
  return -1;
}

// The slots a mode's check covers: from the first to the last conflicting
// mode. Every mode conflicts with some other mode.
struct Run {
  int first, count;
};

constexpr Run ConflictRun(Mode m) {
  int first = -1, last = -1;
  for (int i = 0; i < kModes; ++i) {
    if (!Conflict(m, kSlotOrder[i])) continue;
    if (first < 0) first = i;
    last = i;
  }
  return {first, last - first + 1};
}

// Whether the run of `m` holds only modes that conflict with it, so that one
// check over it answers exactly.
constexpr bool RunIsExact(Mode m) {
  const Run run = ConflictRun(m);
  if (run.first < 0) return false;
  for (int i = run.first; i < run.first + run.count; ++i) {
    if (!Conflict(m, kSlotOrder[i])) return false;
  }
  return true;
}

constexpr bool EveryModeHasOneSlotAndAnExactRun() {
  for (Access a : {Access::kRead, Access::kWrite, Access::kReadWrite}) {
    for (Share s : {Share::kDenyNone, Share::kDenyWrite, Share::kDenyAll}) {
      if (SlotOf({a, s}) < 0 || !RunIsExact({a, s})) return false;
    }
  }
  return true;
}
static_assert(EveryModeHasOneSlotAndAnExactRun(), "a mode's conflicting modes must lie side by side");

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

// Whether another open holds a mode that conflicts with `m`; *err on failure.
bool Conflicts(int fd, Mode m, int* err) {
  const Run run = ConflictRun(m);
  short found = F_UNLCK;
  if (int e = LockCall(fd, F_OFD_GETLK, F_WRLCK, kMarkerBase + run.first, run.count, &found); e != 0) {
    *err = e;
    return false;
  }
  return found != F_UNLCK;
}

int Announce(int fd, Mode m) { return LockCall(fd, F_OFD_SETLK, F_RDLCK, kMarkerBase + SlotOf(m), 1); }

void Withdraw(int fd) { LockCall(fd, F_OFD_SETLK, F_UNLCK, kMarkerBase, kModes); }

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
  const Mode w{access, share};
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
