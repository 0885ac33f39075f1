#include "platform/screen_worker.h"

#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/host.h"
#include "platform/sysop_report.h"

namespace vesk::platform {

namespace {

static_assert((kScreenRingBytes & (kScreenRingBytes - 1)) == 0, "the ring's size is a power of two");
static_assert(kScreenRingBytes <= (size_t{1} << 31), "ring positions are counted in 32 bits");
static_assert(kScreenRecordBytes < (size_t{1} << 24) && kScreenRecordBytes + 8 <= kScreenRingBytes / 2);

constexpr uint32_t kRing = static_cast<uint32_t>(kScreenRingBytes);
constexpr uint32_t kMask = kRing - 1;
// Each record starts with a 4-byte header: its kind in the top byte, its
// length below. Kind 0 fills the rest of the ring (a record never wraps
// round its end); so does a rest of fewer than 4 bytes, without a header.
constexpr uint32_t kHeader = 4;
// The worker tells the door's thread how far it has drawn at least this often.
constexpr uint32_t kProgressStep = 16 * 1024;

// Waits that cost nothing while they wait: the futex on a flag or position
// (returns when it no longer holds `expected`, when woken, or on a signal;
// every caller checks again in a loop). No spinning before it, as a library
// wait may do.
void FutexWait(std::atomic<uint32_t>& word, uint32_t expected) {
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}
void FutexWake(std::atomic<uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// Positions count bytes since the start, modulo 2^32; the ring index is the
// position modulo the ring's size. Only the door's thread moves `written`
// (and publishes it); `drawn` moves on whichever thread holds the screen.
//
// Who holds the screen: `worker_holds` is set by the door's thread when it
// wakes the worker and cleared by the worker when it has found the ring
// empty; the door's thread touches the screen only while it is clear.
// `door_waits` asks the worker to wake the door's thread whenever `drawn`
// or `worker_holds` changes (the door waits for room or for the screen).
// The flags are sequentially consistent: each side stores its own, then
// loads the other's, so that one of them always sees the other.
class Worker {
 public:
  ~Worker() { Stop(); }

  // Output shown since the door's thread last read the screen is drawn at
  // once until it reaches the wake mark (a few screens of art); from then to
  // the next read it is queued. So screens that the door reads back
  // often (colour codes, cursor queries) cost no more than drawing them,
  // and bulk output goes to the worker.
  bool Takes(ScreenDraw draw, uint8_t kind, const char* bytes, size_t n) {
    if (!queueing_) {
      // Nothing is queued and the worker does not hold the screen.
      if (no_thread_) return false;
      shown_ += n;
      if (shown_ < wake_at_) return false;
      queueing_ = true;
    }
    Queue(draw, kind, bytes, n);
    return true;
  }

  // The door's thread takes the screen back and draws what is left.
  void TakeBack() {
    WaitWhileWorkerHolds();
    detail::screen_backlog = false;  // the drawing below reads the screen itself
    DrawUntilEmpty();
    RingHeldBeeps();
    queueing_ = false;
    shown_ = 0;
  }

  void SetWakeMark(size_t wake_at) { wake_at_ = static_cast<uint32_t>(std::clamp<size_t>(wake_at, 1, kRing / 2)); }

  // The bells the worker met, on the console of the host in force (none is
  // installed for a worker used on its own; installing one here would turn
  // the worker off in the middle of a hand-over).
  static void RingHeldBeeps() {
    if (detail::host_installed) detail::current_host.console->RingHeldBeeps();
  }

  // Ends the thread (the door's thread holds the screen, or the process ends).
  void Stop() {
    if (!thread_.joinable()) return;
    stopping_.store(1, std::memory_order_seq_cst);
    wake_.fetch_add(1, std::memory_order_seq_cst);
    FutexWake(wake_);
    thread_.join();
    stopping_.store(0, std::memory_order_relaxed);
  }

 private:
  void Queue(ScreenDraw draw, uint8_t kind, const char* bytes, size_t n) {
    if (draw_ != draw) draw_ = draw;  // set once, before the thread starts
    do {
      const uint32_t piece = static_cast<uint32_t>(std::min(n, kScreenRecordBytes));
      Put(kind, bytes, piece);
      bytes += piece;
      n -= piece;
    } while (n > 0);
    detail::screen_backlog = true;
    if (written_ - drawn_seen_ >= wake_at_ && !worker_holds_.load(std::memory_order_relaxed)) {
      drawn_seen_ = drawn_.load(std::memory_order_acquire);
      if (written_ - drawn_seen_ >= wake_at_) Wake();
    }
  }

  void Put(uint8_t kind, const char* bytes, uint32_t n) {
    const uint32_t size = kHeader + n;
    const uint32_t tail = kRing - (written_ & kMask);
    WaitForRoom(size <= tail ? size : tail + size);
    if (size > tail) {
      if (tail >= kHeader) WriteHeader(written_ & kMask, 0, 0);
      written_ += tail;
    }
    const uint32_t at = written_ & kMask;
    WriteHeader(at, kind, n);
    std::memcpy(ring_.get() + at + kHeader, bytes, n);
    written_ += size;
    published_.store(written_, std::memory_order_release);
  }

  void WriteHeader(uint32_t at, uint8_t kind, uint32_t n) {
    const uint32_t header = static_cast<uint32_t>(kind) << 24 | n;
    std::memcpy(ring_.get() + at, &header, kHeader);
  }

  uint32_t RoomSeen() const { return kRing - (written_ - drawn_seen_); }

  void WaitForRoom(uint32_t n) {
    if (RoomSeen() >= n) return;
    drawn_seen_ = drawn_.load(std::memory_order_acquire);
    if (RoomSeen() >= n) return;
    // Nobody drawing: the worker takes the backlog, and the door goes on
    // queueing while it draws.
    if (!worker_holds_.load(std::memory_order_seq_cst)) Wake();
    door_waits_.store(1, std::memory_order_seq_cst);
    for (;;) {
      drawn_seen_ = drawn_.load(std::memory_order_seq_cst);
      if (RoomSeen() >= n) break;
      if (!worker_holds_.load(std::memory_order_seq_cst)) {
        // The worker found the ring empty just before the last records
        // came, and stopped: draw them here.
        detail::screen_backlog = false;
        DrawUntilEmpty();
        RingHeldBeeps();
        drawn_seen_ = drawn_.load(std::memory_order_relaxed);
        break;
      }
      FutexWait(drawn_, drawn_seen_);
    }
    door_waits_.store(0, std::memory_order_relaxed);
  }

  void WaitWhileWorkerHolds() {
    if (!worker_holds_.load(std::memory_order_seq_cst)) return;
    door_waits_.store(1, std::memory_order_seq_cst);
    while (worker_holds_.load(std::memory_order_seq_cst)) FutexWait(worker_holds_, 1);
    door_waits_.store(0, std::memory_order_relaxed);
  }

  void Wake() {
    if (!thread_.joinable() && !Start()) return;  // the backlog is drawn here, at the next read
    worker_holds_.store(1, std::memory_order_seq_cst);
    wake_.fetch_add(1, std::memory_order_seq_cst);
    FutexWake(wake_);
  }

  // False when no thread can be had (a process limit): the door then draws
  // everything itself from here on, as with the worker off.
  bool Start() {
    if (no_thread_) return false;
    // The worker takes no signal sent to the process: the door's handlers,
    // and its waits for them (ppoll), are on the door's thread. A fault of
    // its own (and an abort) it does take, so that the handlers that give
    // the terminals back run for it as for the door's thread.
    sigset_t all, old;
    sigfillset(&all);
    for (int own : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&all, own);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error& e) {
      no_thread_ = true;
      ReportFailure("start the local screen's thread (the door's thread draws it instead)", "local screen",
                    e.code().message());
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return !no_thread_;
  }

  void Run() {
    detail::on_screen_worker = true;
    for (;;) {
      const uint32_t wake = wake_.load(std::memory_order_seq_cst);
      if (worker_holds_.load(std::memory_order_seq_cst)) {
        DrawUntilEmpty();
        worker_holds_.store(0, std::memory_order_seq_cst);
        if (door_waits_.load(std::memory_order_seq_cst)) {
          FutexWake(worker_holds_);
          FutexWake(drawn_);
        }
        continue;
      }
      if (stopping_.load(std::memory_order_seq_cst)) return;
      FutexWait(wake_, wake);
    }
  }

  // Carries out the records from `drawn` to the end of what is published.
  void DrawUntilEmpty() {
    const char* const ring = ring_.get();
    const ScreenDraw draw = draw_;
    uint32_t drawn = drawn_.load(std::memory_order_relaxed);
    uint32_t told = drawn;
    uint32_t end = published_.load(std::memory_order_acquire);
    for (;;) {
      if (drawn == end) {
        end = published_.load(std::memory_order_acquire);
        if (drawn == end) break;
      }
      const uint32_t at = drawn & kMask;
      const uint32_t tail = kRing - at;
      uint32_t header = 0;
      if (tail >= kHeader) std::memcpy(&header, ring + at, kHeader);
      const uint8_t kind = static_cast<uint8_t>(header >> 24);
      if (kind == 0) {
        drawn += tail;
        continue;
      }
      const uint32_t n = header & 0xFFFFFF;
      draw(kind, ring + at + kHeader, n);
      drawn += kHeader + n;
      if (drawn - told >= kProgressStep) {
        Tell(drawn);
        told = drawn;
      }
    }
    Tell(drawn);
  }

  void Tell(uint32_t drawn) {
    drawn_.store(drawn, std::memory_order_seq_cst);
    if (door_waits_.load(std::memory_order_seq_cst)) FutexWake(drawn_);
  }

  // Each group on its own cache line, so that a thread's writes do not take
  // away the lines the other reads. Set before the worker starts, then read:
  alignas(64) std::unique_ptr<char[]> ring_{new char[kScreenRingBytes]};  // paged in as bulk output reaches it
  ScreenDraw draw_ = nullptr;
  uint32_t wake_at_ = static_cast<uint32_t>(kScreenWakeBytes);
  // The door thread's own:
  alignas(64) bool queueing_ = false;  // records are queued (else drawn at once)
  bool no_thread_ = false;             // the thread could not be started
  size_t shown_ = 0;                   // bytes drawn at once since the last read
  uint32_t written_ = 0;
  uint32_t drawn_seen_ = 0;  // `drawn` as last read: the room is at least what it says
  // Written by one thread, read by the other:
  alignas(64) std::atomic<uint32_t> published_{0};
  alignas(64) std::atomic<uint32_t> drawn_{0};
  alignas(64) std::atomic<uint32_t> worker_holds_{0};
  std::atomic<uint32_t> door_waits_{0};
  std::atomic<uint32_t> stopping_{0};
  std::atomic<uint32_t> wake_{0};
  std::thread thread_;
};

bool worker_on = false;
Worker* worker = nullptr;  // made the first time the worker is turned on

}  // namespace

void UseScreenWorker(bool on, size_t wake_at) {
  SyncLocalScreen();
  if (on) {
    if (worker == nullptr) {
      static Worker the_worker;  // ended (joined) at the process's end
      worker = &the_worker;
    }
    worker->SetWakeMark(wake_at);
  } else if (worker != nullptr) {
    worker->Stop();
  }
  worker_on = on;
}

bool ScreenWorkerTakes(ScreenDraw draw, uint8_t kind, const char* bytes, size_t n) {
  return worker_on && worker->Takes(draw, kind, bytes, n);
}

void detail::TakeScreenBack() { worker->TakeBack(); }

}  // namespace vesk::platform
