// The FOSSIL serial driver, as a door sees it through interrupt 14h.
//
// The functions, their inputs and the status bits are those of the FOSSIL
// revision 5 interface; every call names its port. Behind this interface a
// driver keeps its own transmit and receive buffers, so that the door's
// per-character status-then-transmit costs no system call per byte.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/clock.h"
#include "platform/screen_show.h"

namespace vesk::platform {

inline constexpr uint16_t kFossilSignature = 0x1954;   // what a successful initialise answers
inline constexpr uint16_t kStatusCarrier = 0x0080;     // carrier detect (DCD)
inline constexpr uint16_t kStatusDataWaiting = 0x0100; // received data available
inline constexpr uint16_t kStatusOutputEmpty = 0x4000; // nothing left to send

// A port's status word where its driver keeps it in memory, for the door's
// key poll to read in place instead of asking Status. It may be used as it is
// while the driver marks it current (nothing happened to the port since it
// was worked out but what the driver worked into it), the driver looked at
// the line less than kFreshMs ago (by RecentMs), and fewer than
// kUnclockedReads reads in a row found RecentMs standing still; otherwise
// Status is asked, which looks at the line again when that is due. The
// output-empty bit (4000h) may lag a hang-up signal; the carrier and
// data-waiting bits never lag what Status would answer.
struct KeptStatus {
  static constexpr uint64_t kFreshMs = 10;
  static constexpr uint32_t kUnclockedReads = 64;

  uint16_t word = 0;
  bool current = false;
  uint64_t looked_ms = 0;  // RecentMs when the driver last looked at the line
  uint32_t unclocked = 0;  // reads since the driver last read the clock itself

  bool Usable() { return current && RecentMs() - looked_ms < kFreshMs && ++unclocked < kUnclockedReads; }
};

class FossilDriver {
 public:
  virtual ~FossilDriver() = default;

  // The status word the driver keeps in memory for `port`, or null when it
  // keeps none for it (ask Status). Inline: the key poll asks every time.
  KeptStatus* KeptStatusOf(uint16_t port) const { return port == kept_port_ ? kept_ : nullptr; }

  virtual uint16_t Initialize(uint16_t port) = 0;            // 04h: 1954h on success
  virtual void Deinitialize(uint16_t port) = 0;              // 05h
  virtual uint16_t Status(uint16_t port) = 0;                // 03h
  virtual void Transmit(uint16_t port, uint8_t ch) = 0;      // 01h: waits for room
  virtual uint8_t Receive(uint16_t port) = 0;                // 02h: waits for a byte
  virtual void PurgeOutput(uint16_t port) = 0;               // 09h
  virtual void SetBreak(uint16_t port, bool on) = 0;         // 1Ah
  virtual void SetDtr(uint16_t port, bool raise) = 0;        // 06h

  // Transmits a block as a run of status-then-transmit calls: each byte goes
  // out only while the port reports carrier, the others are dropped. A driver
  // with its own buffer overrides this to append the block in one piece.
  virtual void TransmitBlock(uint16_t port, const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      if ((Status(port) & kStatusCarrier) != 0) Transmit(port, data[i]);
    }
  }

  // Waits until the port's state may have changed (output moved on towards
  // the caller, data came in, the line dropped) or `timeout_ms` has passed,
  // moving bytes meanwhile. Whoever loops on Status waiting for a bit to
  // change calls this between the reads, so that the loop never spins.
  virtual void WaitForChange(uint16_t /*port*/, int /*timeout_ms*/) {}

  // For the host's wait primitive: the descriptors whose readiness could
  // change a port's state (data in, room to send, hang-up), with their events.
  virtual void AddPollFds(std::vector<pollfd>& /*fds*/) {}
  // After a wait: let the driver move bytes between its buffers and the
  // descriptors and notice hang-ups. `fds` is the whole set that was waited on.
  virtual void Service(const std::vector<pollfd>& /*fds*/) {}
  // Hands buffered output to the kernel as far as it takes it without waiting.
  virtual void Flush() {}
  // How long the host's wait may last at most before a port's state may
  // change with no descriptor event (output leaving the kernel's queue);
  // -1 for no limit.
  virtual int MaxWaitMs() { return -1; }
  // True while a port holds received bytes not yet taken: no descriptor
  // event comes for them, so a wait must not sleep over them.
  virtual bool InputHeld() const { return false; }
  // What the driver shows the sysop before it blocks in a wait of its own
  // (for room, for the drain): the host it is installed in hands it its own
  // (null: nothing is shown).
  virtual void SetScreenShow(ScreenShow* /*show*/) {}

 protected:
  // Names the port whose status word the driver keeps at `kept` (null: none).
  // (Const as the driver's look-up of a port that records it.)
  void SetKeptStatus(uint16_t port, KeptStatus* kept) const {
    kept_port_ = port;
    kept_ = kept;
  }

 private:
  mutable uint16_t kept_port_ = 0;
  mutable KeptStatus* kept_ = nullptr;
};

}  // namespace vesk::platform
