// The local screen's own thread: bytes that went to the caller are drawn on
// the sysop's screen behind the send, so that bulk output reaches the caller
// at the speed of the send path and not at the speed of interpreting every
// escape sequence a second time for the local screen.
//
// The door's thread (the only one that runs the door) queues the bytes and
// the local screen's other operations as records and goes on; the worker
// carries them out with the function given. Everything the
// drawing touches (the console, the video buffer, the output path's
// attributes and the local ANSI parser) is the worker's while it runs and
// the door's otherwise: every way the door's thread reaches that state first
// calls SyncLocalScreen, which waits until the worker has handed the screen
// back and then draws what is left itself. So whoever reads the screen sees
// every byte queued before, as if it had been drawn at once.
//
// Handing over:
//   - records are queued in a ring of kScreenRingBytes; a full ring makes
//     the door wait for room (a futex wait, no spinning), so the sysop's
//     screen is never more than the ring (about 10 ms of drawing) behind
//     the caller's;
//   - what is shown is drawn at once by the door's thread until the wake
//     mark (kScreenWakeBytes, a few screens of art) has been shown without
//     the door reading the screen back; from then until the next read it is queued,
//     and the worker is woken whenever the backlog reaches the wake mark.
//     So the common screen, and output the door reads back often (colour
//     codes that depend on the attribute, cursor queries), costs what
//     drawing it costs, with no thread switch; bulk output goes behind;
//   - the worker, once woken, draws until the ring is empty and sleeps again.
// A BEL the worker meets rings when the door's thread next takes the screen
// back (the sysop's terminal is the door thread's alone).
//
// The worker is off unless the host turns it on (the real host does, unless
// VESK_SCREEN_THREAD=0); off, nothing is queued and the output path draws
// at once, as in tests and fuzzers, which stay single-threaded.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk::platform {

// What carries out queued work on the local screen: a record of `kind`
// (1-255, the caller's own numbering) and its `n` bytes.
using ScreenDraw = void (*)(uint8_t kind, const char* bytes, size_t n);

// The longest record; a longer text is queued as several (the drawing code
// must be able to resume at any byte of it).
inline constexpr size_t kScreenRecordBytes = 64 * 1024;

// The ring: the most the sysop's screen can be behind the caller's.
inline constexpr size_t kScreenRingBytes = size_t{4} << 20;
// The backlog that wakes the worker.
inline constexpr size_t kScreenWakeBytes = 32 * 1024;

// Turns the worker on (wake_at: the wake mark) or off. Turning it
// off draws the backlog first and ends the thread. The thread itself starts
// the first time it is woken.
void UseScreenWorker(bool on, size_t wake_at = kScreenWakeBytes);

// Offers a record to be carried out by `draw` in order with every other
// (`draw` is the same function for every call). True: it is queued (a text
// longer than kScreenRecordBytes as several records). False: the caller
// carries it out now, as it would with no worker (the worker is off, or
// less than kScreenWakeBytes was shown since the door last read the screen).
bool ScreenWorkerTakes(ScreenDraw draw, uint8_t kind, const char* bytes, size_t n);

namespace detail {
// True on the door's thread while bytes may be queued or the worker may
// hold the screen; always false on the worker's own thread, so that the
// drawing code's own reads of the screen never wait for themselves.
inline thread_local bool screen_backlog = false;
// True on the worker's thread.
inline thread_local bool on_screen_worker = false;
void TakeScreenBack();
}  // namespace detail

// Makes the local screen up to date: waits for the worker to hand it back
// and draws the rest of the backlog. Cheap when there is none.
inline void SyncLocalScreen() {
  if (detail::screen_backlog) detail::TakeScreenBack();
}
inline bool OnScreenWorker() { return detail::on_screen_worker; }

}  // namespace vesk::platform
