// One FOSSIL port's link on Linux: the descriptors behind it and the driver's
// own transmit and receive buffers.
//
// The door talks to a port byte by byte (status, then transmit), as it talked
// to a DOS FOSSIL driver. The backend answers status from its own state,
// appends transmitted bytes to its buffer and hands the buffer to the
// descriptor only when it is full, when the door waits, and when output must
// be drained; so a byte costs no system call. Descriptors are used without
// blocking; every wait is a poll on them.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/fossil.h"
#include "platform/signals.h"

namespace vesk::platform {

// The bytes of the transmit and the wire buffer. Every output request
// appends a block: here that is a size test and a copy, without the general
// insertion's work that a vector does for an append (where the block goes,
// what stands behind it).
class ByteBuffer {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const uint8_t* data() const { return bytes_.get(); }
  void clear() { size_ = 0; }
  void reserve(size_t capacity) {
    if (capacity > capacity_) Grow(capacity);
  }
  void push_back(uint8_t b) {
    if (size_ == capacity_) Grow(size_ + 1);
    bytes_[size_++] = b;
  }
  void append(const uint8_t* data, size_t n) {
    if (n == 0) return;
    if (n > capacity_ - size_) Grow(size_ + n);
    std::memcpy(bytes_.get() + size_, data, n);
    size_ += n;
  }
  // Room for n more bytes at the end, counted as held: where they go.
  uint8_t* extend(size_t n) {
    if (n > capacity_ - size_) Grow(size_ + n);
    uint8_t* at = bytes_.get() + size_;
    size_ += n;
    return at;
  }
  // The first n bytes (at most size()) dropped, the rest moved to the front.
  void erase_front(size_t n) {
    std::memmove(bytes_.get(), bytes_.get() + n, size_ - n);
    size_ -= n;
  }
  void swap(ByteBuffer& other) noexcept {
    bytes_.swap(other.bytes_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  // Room for at least `capacity` bytes (at least twice the room there was),
  // the bytes held kept.
  [[gnu::noinline]] void Grow(size_t capacity) {
    if (capacity < 2 * capacity_) capacity = 2 * capacity_;
    std::unique_ptr<uint8_t[]> bigger(new uint8_t[capacity]);
    if (size_ != 0) std::memcpy(bigger.get(), bytes_.get(), size_);
    bytes_ = std::move(bigger);
    capacity_ = capacity;
  }

  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

class LinkBackend {
 public:
  // Door bytes held before they go to the descriptor: this much at first and
  // after the caller's side fell behind (a write it did not take whole); up
  // to kMaxTransmitCapacity, doubling each time a whole buffer went in one
  // write, while it keeps up: fewer, larger writes for bulk output.
  static constexpr size_t kTransmitCapacity = 8192;
  static constexpr size_t kMaxTransmitCapacity = 65536;
  // Received bytes held for the door; beyond this the descriptor is left unread.
  static constexpr size_t kReceiveCapacity = 16384;

  // How long status answers from what the backend last saw before it looks
  // at the descriptors again (input, the kernel's send queue, the modem lines).
  static constexpr uint64_t kRefreshMs = KeptStatus::kFreshMs;
  // Status calls in a row without a clock reading in between (RecentMs stood
  // still, as with a simulated host clock) after which the backend reads the
  // clock itself.
  static constexpr uint32_t kUnclockedStatus = KeptStatus::kUnclockedReads;

  virtual ~LinkBackend();

  // Opens (or re-opens after Close) the link; false when it cannot be used.
  virtual bool Open() = 0;
  // Deinitialise: hands on what is still buffered (waiting a little while the
  // link holds), gives the descriptors back as they were, closes what the
  // backend opened itself. Inherited descriptors stay open for later use, and
  // received bytes not yet read stay for the next Open.
  virtual void Close();

  // The FOSSIL status word, answered from the backend's memory: what it saw
  // of the descriptors when it last looked, looked at again after anything
  // happened on them (a write, a wait) or once kRefreshMs have passed. Costs
  // no system call and no clock read of its own on the door's every poll.
  uint16_t Status() {
    if (!open_) return 0;
    if (refresh_due_ || RecentMs() - kept_.looked_ms >= kRefreshMs || ++kept_.unclocked >= kUnclockedStatus) {
      RefreshIfStale();
    }
    return Compose();
  }
  // The status word as Status last worked it out, kept current in place (see
  // KeptStatus): the key poll reads it without a call.
  KeptStatus& kept_status() { return kept_; }
  void Transmit(uint8_t ch);
  void TransmitBlock(const uint8_t* data, size_t size);
  uint8_t Receive();
  void Purge();
  virtual void SetBreak(bool /*on*/) {}
  virtual void SetDtr(bool raise) = 0;

  void AddPollFds(std::vector<pollfd>& fds) const;
  void Service(const std::vector<pollfd>& fds);
  void Flush();
  void WaitForChange(int timeout_ms);
  // How long a wait may last before this link's state may have changed
  // without any descriptor event: while the only output left is in the
  // kernel's send queue (no event says when that empties), a short and
  // growing time; while output waits for room, until the stall limit would
  // drop the line; on a line whose carrier has to be looked at
  // (LineWatchMs), that often; otherwise -1, no limit.
  int MaxWaitMs();
  // Received bytes not yet taken by Receive.
  bool InputHeld() const { return rx_head_ < rx_.size(); }

  bool is_open() const { return open_; }
  // Why the last Open failed, when errno does not say it (empty otherwise).
  const std::string& open_error() const { return open_error_; }
  // write(2)/send(2) calls made on the link's output descriptor so far.
  uint64_t write_calls() const { return write_calls_; }
  // The transmit buffer's size now (kTransmitCapacity .. kMaxTransmitCapacity).
  size_t transmit_limit() const { return tx_limit_; }
  // What a wait for room or for the drain shows the sysop first (null: nothing).
  void SetScreenShow(ScreenShow* show) { show_ = show; }

 protected:
  // The bytes of `tx` as they go on the wire, appended to `wire_`.
  virtual void Encode(const ByteBuffer& tx);
  // Whether `tx` goes on the wire changed (false: it goes as it is, and the
  // transmit buffer is handed to the descriptor without a copy).
  virtual bool NeedsEncoding(const ByteBuffer& /*tx*/) const { return false; }
  // Bytes as read from the descriptor, into the receive buffer.
  virtual void Decode(const uint8_t* data, size_t size);
  // Re-reads whatever the line reports besides the descriptor's own events
  // (the modem lines of a serial port).
  virtual void RefreshLine() {}
  // How often RefreshLine must run when no descriptor event would tell of a
  // change of the line (-1: never).
  virtual int LineWatchMs() const { return -1; }
  // Bytes the kernel still holds for sending.
  virtual size_t KernelOutQueue();
  // Discards what the kernel holds for sending, where it can.
  virtual void PurgeKernel() {}
  // True when the wire buffer carries protocol bytes that must not be cut.
  virtual bool WireHasProtocol() const { return false; }

  // Starts using the descriptors with empty transmit buffers and carrier up.
  void Begin(int in_fd, int out_fd);

  // Sets up the descriptors of a stream link (non-blocking use, SIGPIPE).
  bool AttachStream(int in_fd, int out_fd);
  // Gives the descriptors of a stream link back as they were found.
  void DetachStream();
  // Ends a stream connection: the caller's side sees it close.
  void HangUpStream();

  void AppendWire(const uint8_t* data, size_t size);
  void AppendReceived(const uint8_t* data, size_t size);
  void LoseLink();  // the descriptor is gone: no carrier, nothing left to send
  size_t WirePending() const { return wire_.size() - wire_head_; }
  // Whether the caller's bytes may be read now: room to receive, and not too
  // many protocol answers waiting to leave.
  bool CanRead() const;

  void set_open_error(std::string reason) { open_error_ = std::move(reason); }

  int in_fd_ = -1;
  int out_fd_ = -1;
  bool in_socket_ = false;
  bool out_socket_ = false;
  bool open_ = false;
  bool dead_ = false;     // hang-up, end of file or a write error seen
  bool carrier_ = false;  // what status reports as carrier

 private:
  void WriteWire();
  void ReadInput();
  void WaitOnce(int timeout_ms);
  void HandleEvents(short in_events, short out_events);
  void RefreshIfStale();
  void Refresh();
  // The status word from what the backend holds now, kept for KeptStatus.
  static constexpr uint16_t kStatusRoomBit = 0x2000;   // room in the transmit buffer
  static constexpr uint16_t kStatusEmptyBit = 0x4000;  // nothing left to send
  uint16_t Compose() {
    uint16_t s = 0x0008;  // always set in a FOSSIL status word
    if (carrier_) s |= 0x0080;
    if (rx_head_ < rx_.size()) s |= 0x0100;
    if (tx_.size() < tx_limit_) s |= kStatusRoomBit;
    // A lost link will never send what is left: there is nothing to wait for.
    // Nor is there once a hang-up or termination signal came: a caller who
    // never reads must not keep any drain loop of the door from ending.
    if (!carrier_ || HangupSignalled() || (tx_.empty() && WirePending() == 0 && kernel_queue_ == 0)) s |= kStatusEmptyBit;
    kept_.word = s;
    kept_.current = !refresh_due_;
    return s;
  }
  // Something happened to the link: the kept word no longer stands for it.
  void Changed() { kept_.current = false; }
  void MakeRoom();
  // TransmitBlock of a block that does not fit the transmit buffer as it is
  // (or of a link that lost its carrier): room made as it goes.
  [[gnu::noinline]] void TransmitInPieces(const uint8_t* data, size_t size);

  ByteBuffer tx_;
  size_t tx_limit_ = kTransmitCapacity;  // the transmit buffer's size now
  ByteBuffer wire_;
  size_t wire_head_ = 0;
  bool wire_plain_ = false;  // wire_ is a handed-on transmit buffer: door bytes only, no FFh
  std::vector<uint8_t> rx_;
  size_t rx_head_ = 0;
  size_t kernel_queue_ = 0;
  int drain_wait_ms_ = 1;  // the next MaxWaitMs while only the kernel's queue is left
  // The word Status worked out last, when the backend last looked at the
  // line, and the status reads since it last read the clock itself.
  KeptStatus kept_;
  // When output last moved (a write took bytes, or the kernel's queue
  // shrank), and the queue's size then: a caller whose side takes nothing for
  // a whole minute is gone, whatever the line says.
  uint64_t last_progress_ms_ = 0;
  size_t last_kernel_queue_ = 0;
  void CheckOutputStall();
  bool refresh_due_ = true;
  uint64_t write_calls_ = 0;
  int saved_in_flags_ = -1;
  int saved_out_flags_ = -1;
  std::string open_error_;
  ScreenShow* show_ = nullptr;
};

// How long a link's output may stand still (nothing taken by the caller's
// side) before the caller counts as gone: a minute; tests shorten it.
void SetOutputStallLimitMs(uint64_t ms);

// The backend a VESK_PORT<n> value names (null when the value names none):
// a device path, "telnet:FD", "raw:FD", "stdio", "tcp:HOST:PORT" or "unix:PATH".
std::unique_ptr<LinkBackend> MakeLinkBackend(const std::string& value);

// Why descriptor `fd` cannot carry a caller handed over by number ("telnet:FD",
// "raw:FD"): it must be a connected stream socket (for raw:, a terminal will
// do too); a file, a pipe, a directory or another device is never written to
// as if it were the caller. Empty when it will do, or when it is not open (the
// attach then fails with the system's reason). Otherwise, for instance,
// "descriptor 5 is a regular file, not a socket".
std::string UnfitLinkDescriptor(int fd, bool terminal_too);

// The backend kinds, for the factory.
std::unique_ptr<LinkBackend> MakeSerialLink(const std::string& path);
std::unique_ptr<LinkBackend> MakeStreamLink(int fd);
std::unique_ptr<LinkBackend> MakeStdioLink();
std::unique_ptr<LinkBackend> MakeTelnetLink(int fd);
std::unique_ptr<LinkBackend> MakeTcpLink(const std::string& address);
std::unique_ptr<LinkBackend> MakeUnixLink(const std::string& path);

}  // namespace vesk::platform
