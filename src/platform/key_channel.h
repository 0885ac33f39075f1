// The key channel: how a sysop watches and keys a door that runs headless.
//
// With VESK_KEYS=PATH the door listens on a Unix stream socket at PATH
// (mode 0600, the door's user). Watchers (vesk-watch) connect there; the door
// tells them when its screen (the VESK_VIDEO file) changed and takes the
// keys they send as keys of its own local keyboard.
//
// A socket rather than a FIFO: the door learns who connects (the peer's
// credentials, checked against its own user), each watcher's keys arrive on
// a connection of their own (two watchers' extended keys never interleave),
// the door can answer (screen changes, a refusal), and a watcher sees the door
// end as the connection closes, which a FIFO shows no reader.
//
// Door to watcher, records of three bytes:
//   'S' column row   the screen changed; the cursor is at the 0-based column
//                    and row. Sent at once to a new watcher, then at most once
//                    per BIOS tick while the screen changes, never while not.
//   'R' text LF      refused (the text, at most kMaxRefusalText bytes, says
//                    why); the door closes the connection. A watcher takes a
//                    longer one for no door's and ends the connection.
// Watcher to door: PC key codes as the BIOS gives them, an ordinary key as
// its byte (01h-FFh), an extended key as 00h and its scan code. A 00h whose
// scan code is none of a PC's extended keys is dropped with it; a 00h left
// unfinished when its sender goes is dropped.
//
// Several watchers may be attached at once: all see the screen and all keys
// reach the door, as several people at one PC's keyboard would. A refusal
// would leave a sysop whose first watcher hangs on a dead remote login unable
// to reach the node. Past kMaxWatchers a watcher is refused with a line that
// says so.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/video.h"

namespace vesk::platform {

class KeyChannel final : public LocalKeyboard {
 public:
  static constexpr size_t kMaxWatchers = 8;
  // Keys received and not yet taken by the door. While this many wait, the
  // watchers are not read: their keys stay in the kernel until there is room.
  static constexpr size_t kKeyBacklog = 256;

  // `own` is the door's own keyboard (its terminal, or none); its keys and
  // the watchers' are taken as one keyboard.
  explicit KeyChannel(LocalKeyboard& own) : own_(own) {}
  ~KeyChannel() override;
  KeyChannel(const KeyChannel&) = delete;
  KeyChannel& operator=(const KeyChannel&) = delete;

  // Listens at `path`: a socket left there by a door that has ended is
  // replaced; anything else there (a file, a door that still listens) is
  // left alone and the channel is not made. False with the reason in `error`
  // (the system's, or what is in the way).
  bool Listen(const std::string& path, std::string* error);
  // Removes the socket from the file system (the end of the door). Only the
  // process that made it removes it, and only while it is still this socket.
  void Close();

  // LocalKeyboard: the own keyboard's keys and the watchers' keys.
  bool KeyPressed() override;
  uint8_t ReadKey() override;
  int WaitFd() const override { return own_.WaitFd(); }
  void WaitFdGone() override { own_.WaitFdGone(); }
  void WaitFdReady() override { own_.WaitFdReady(); }
  // Keys can still come from watchers while the channel listens.
  bool Gone() const override { return own_.Gone() && listen_fd_ < 0; }
  void AddPollFds(std::vector<pollfd>& fds) const override;
  void ServicePollFds(const pollfd* fds, size_t count) override;
  // The own keyboard's limit; with watchers, until the next tick while the
  // screen differs from what they were told (it goes out once per tick).
  int MaxWaitMs() override;
  bool InputHeld() const override { return own_.InputHeld() || !keys_.empty(); }

  size_t Watchers() const { return watchers_.size(); }

 private:
  struct Watcher {
    int fd = -1;
    bool half_key = false;   // a 00h came; its scan code is next
    bool owes_screen = true; // a screen record is due (new, or the last one did not fit)
  };
  enum class Source { kNone, kOwn, kChannel };

  void Accept();
  void Refuse(int fd, const char* why);
  void SendScreen(Watcher& w, int column, int row);
  void ServiceFd(int fd, short revents);
  // Reads one watcher; false when it is gone.
  bool ReadWatcher(Watcher& w);
  void DropWatcher(size_t index);
  // Polls the listening socket and the watchers without waiting.
  void Pump();
  // Sends screen records where they are due: once per tick at most.
  void TellWatchers();

  LocalKeyboard& own_;
  int listen_fd_ = -1;
  std::string path_;
  dev_t path_device_ = 0;
  ino_t path_inode_ = 0;
  pid_t owner_pid_ = 0;

  mutable size_t own_fds_ = 0;  // entries the own keyboard added in the last AddPollFds
  std::vector<Watcher> watchers_;
  std::deque<uint8_t> keys_;          // whole keys only: a 00h always has its scan code behind it
  Source reading_ = Source::kNone;    // the source of the key being read
  bool in_extended_ = false;          // the next byte read is the scan code of reading_'s key

  // The watchers are read when a wait found them readable, else at most every
  // kPumpIntervalMs (the door polls its keyboard on every write request).
  static constexpr uint64_t kPumpIntervalMs = 2;
  uint64_t last_pump_ms_ = 0;

  // What the watchers were last told, and when the screen was last compared.
  uint8_t told_screen_[kVideoBytes] = {};
  int told_column_ = -1, told_row_ = -1;
  uint32_t compared_tick_ = 0xFFFFFFFFu;
};

// The longest text of a refusal record: the door's own are a line of a few
// dozen characters.
inline constexpr size_t kMaxRefusalText = 255;

// A watcher's reader of what the door sends: the records taken from the
// bytes as they come, in pieces of any size. A byte that starts no record
// is skipped; a record not yet whole waits for the rest. A refusal whose
// text runs past kMaxRefusalText bytes without its line end is no door's:
// the reader says so (`overlong`) and takes nothing more, so that it never
// holds more than one record's worth of bytes.
struct DoorRecords {
  std::string pending;
  int column = 0, row = 0;      // the cursor of the last 'S' record
  bool screen_changed = false;  // an 'S' record came (a watcher clears it)
  std::string refusal;          // the text of an 'R' record
  bool overlong = false;        // a refusal longer than the protocol allows came

  void Take(const char* bytes, size_t n);
};

}  // namespace vesk::platform
