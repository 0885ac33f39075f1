#include "console/key_input.h"

#include <string>

#include "bbs/door_log.h"
#include "console/hot_key_table.h"
#include "console/status_line.h"
#include "console/time_accounting.h"
#include "core/door_state.h"
#include "core/program.h"
#include "output/text_channel.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/host.h"
#include "serial/caller_charset.h"
#include "serial/fossil_port.h"
#include "util/multitasker.h"

namespace vesk {

namespace {

constexpr char kNul = '\0';
constexpr char kEsc = '\x1b';

// Scan codes of the function keys F1 .. F10.
constexpr uint8_t kScanF1 = 0x3B;
constexpr uint8_t kScanF7 = 0x41;
constexpr uint8_t kScanF8 = 0x42;
constexpr uint8_t kScanF9 = 0x43;
constexpr uint8_t kScanF10 = 0x44;

// Polls of the port status that a 00h from the caller waits for its scan code.
constexpr int kScanCodePolls = 255;
// A lone ESC from the caller: up to this many waits of kEscWaitMs for a next byte.
constexpr int kEscWaits = 10;
constexpr uint32_t kEscWaitMs = 10;

platform::LocalKeyboard& Keyboard() { return *platform::host().keyboard; }

void PutExtended(std::string& buffer, uint8_t scan) {
  buffer.push_back(kNul);
  buffer.push_back(static_cast<char>(scan));
}

bool CheckPauseKey(char c) {
  KeyInputState& key_state = KeyInput();
  if (key_state.PauseKeys.find(c) == std::string::npos) return false;
  std::string saved = key_state.PauseKeys;
  // Empty while paused, so that the nested polls do not pause again.
  key_state.PauseKeys.clear();
  // An extended key resumes with its scan code, which is swallowed with it.
  while (ReadDoorKey() == kNul) {
  }
  key_state.PauseKeys = saved;
  return true;
}

void OfferToHotKeys(uint8_t scan) {
  KeyInputState& key_state = KeyInput();
  HotKeyHandler handler = scan < kHotKeySlots ? HotKeys().HotKeyTable[scan] : nullptr;
  if (handler != nullptr && key_state.HotKeysEnabled) {
    key_state.HotKeysEnabled = false;
    {
      StopKeysSuspended no_stop_keys;
      handler();
    }
    key_state.HotKeysEnabled = true;
  } else if (scan != kScanF8 && scan != kScanF9) {
    PutExtended(key_state.LocalKeyBuffer, scan);
  }
}

// The key poll's common case, no key, is tested inline in each Poll*
// function below; what a key (or a due check) sets off is out of line, so
// that the poll itself stays short and keeps few registers.
[[gnu::noinline]] void TakeLocalKey() {
  KeyInputState& key_state = KeyInput();
  // A local key may run a hot key or a status page, which may do anything:
  // the caller's side is looked at anew after it.
  ReleaseHeldStatus();
  auto c = static_cast<char>(Keyboard().ReadKey());
  if (c != kNul) {
    if (!CheckPauseKey(c)) key_state.LocalKeyBuffer.push_back(c);
    return;
  }
  uint8_t scan = Keyboard().KeyPressed() ? Keyboard().ReadKey() : 0;
  bool status_key = scan >= kScanF1 && scan <= kScanF10;
  // F1 to F7 and F10 only ever switch the status page.
  if (!((scan >= kScanF1 && scan <= kScanF7) || scan == kScanF10)) OfferToHotKeys(scan);
  if (status_key && !key_state.StatusKeysLocked) ShowStatusPage(static_cast<uint8_t>(scan - 0x30));
}

void PollLocal() {
  const KeyInputState& key_state = KeyInput();
  if (!Keyboard().KeyPressed() || key_state.LocalKeyBuffer.size() >= kKeyBufferLimit) return;
  TakeLocalKey();
}

// The final byte after a caller's ESC "[": waited for without a limit, but the
// watchdog keeps running, so a lost carrier or the end of the time still ends
// the door.
char WaitForSequenceByte() {
  for (;;) {
    DoorTick();
    if (DataWaiting()) return static_cast<char>(ReceiveChar());
    platform::WaitForInputUntil(NextDueTick());
  }
}

// After a caller's ESC: up to kEscWaits waits of kEscWaitMs for a next byte.
bool WaitAfterEsc() {
  int waits = 0;
  while (!DataWaiting() && waits < kEscWaits) {
    platform::Delay(kEscWaitMs);
    ++waits;
  }
  return DataWaiting();
}

// The scan code of a cursor key by the final byte of its sequence, 0 for none.
uint8_t CursorKeyScan(char final) {
  switch (final) {
    case 'A': return 0x48;  // Up
    case 'B': return 0x50;  // Down
    case 'C': return 0x4D;  // Right
    case 'D': return 0x4B;  // Left
    default: return 0;
  }
}

// A terminal in application cursor mode sends its cursor keys as ESC O A..D;
// one that reports modifiers sends ESC [ 1 ; m A..D (m one or two digits).
// Both are the same keys as ESC [ A..D. Anything else that starts like them
// is put as it came, as an unknown sequence always was.
void TranslateEscape(std::string& buffer) {
  if (!WaitAfterEsc()) {
    buffer.push_back(kEsc);
    return;
  }
  auto x = static_cast<char>(ReceiveChar());
  if (x == 'O') {
    if (!WaitAfterEsc()) {
      buffer.append({kEsc, 'O'});
      return;
    }
    auto y = static_cast<char>(ReceiveChar());
    if (uint8_t scan = CursorKeyScan(y); scan != 0) {
      PutExtended(buffer, scan);
    } else {
      buffer.append({kEsc, 'O', y});
    }
    return;
  }
  if (x != '[') {
    buffer.push_back(kEsc);
    buffer.push_back(x);
    return;
  }
  char y = WaitForSequenceByte();
  if (y == '1') {
    std::string seen = {kEsc, '[', '1'};
    char z = WaitForSequenceByte();
    seen.push_back(z);
    if (z == ';') {
      // The modifier's digits up to the final byte (a few at most: a longer
      // run goes on as it came, as soon as it is too long to be one).
      constexpr size_t kMaxDigits = 8;
      size_t digits = 0;
      char m = WaitForSequenceByte();
      seen.push_back(m);
      while (m >= '0' && m <= '9' && digits < kMaxDigits) {
        ++digits;
        m = WaitForSequenceByte();
        seen.push_back(m);
      }
      if (uint8_t scan = CursorKeyScan(m); scan != 0 && digits >= 1 && digits <= 2) {
        PutExtended(buffer, scan);
        return;
      }
    }
    buffer.append(seen);
    return;
  }
  if (uint8_t scan = CursorKeyScan(y); scan != 0) {
    PutExtended(buffer, scan);
    return;
  }
  switch (y) {
    case 'H': PutExtended(buffer, 0x47); break;  // Home
    case 'K': PutExtended(buffer, 0x4F); break;  // End
    default:
      buffer.push_back(kEsc);
      buffer.push_back('[');
      buffer.push_back(y);
  }
}

// A caller's UTF-8 character whose lead byte `lead` has come: its
// continuation bytes are waited for as the byte after an ESC is. The code
// page 437 byte of its glyph, or -1 (a malformed sequence, or a character
// that code page 437 lacks: either is dropped). A byte that cannot continue
// the sequence ends it and is no part of it: it is kept for the next poll,
// which takes it as a key of its own (C3 CR is Enter).
int ReceiveUtf8(uint8_t lead) {
  KeyInputState& key_state = KeyInput();
  int more = lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 && lead <= 0xEF ? 2 : lead >= 0xC2 && lead <= 0xDF ? 1 : -1;
  if (more < 0) return -1;
  char32_t c = lead & (0x3F >> more);
  for (int i = 0; i < more; ++i) {
    if (!WaitAfterEsc()) return -1;
    uint8_t b = ReceiveChar();
    if ((b & 0xC0) != 0x80) {
      key_state.RemoteByteAgain = b;
      return -1;
    }
    c = (c << 6) | (b & 0x3F);
  }
  return platform::UnicodeToCp437(c);
}

// The caller's turn in a key poll. The driver's status was read by the
// carrier check of this poll's DoorTick; unless the local key let it go,
// the same word tells whether a byte is waiting. A byte that ended a UTF-8
// sequence early comes first.
[[gnu::noinline]] void TakeRemoteByte(int16_t again) {
  KeyInputState& key_state = KeyInput();
  key_state.RemoteByteAgain = -1;
  std::string& buffer = key_state.RemoteKeyBuffer;
  auto b = static_cast<char>(again >= 0 ? again : ReceiveChar());
  // Enter comes as CR, CR LF, CR NUL or a lone LF, as the client likes: each
  // is one CR. The LF or NUL right behind a CR is the second half of it.
  const bool after_cr = key_state.AfterCr;
  key_state.AfterCr = b == '\r';
  if (after_cr && (b == '\n' || b == kNul)) return;
  if (b == '\n') b = '\r';
  if (static_cast<uint8_t>(b) >= 0x80 && CallerSpeaksUtf8()) {
    int c = ReceiveUtf8(static_cast<uint8_t>(b));
    if (c >= 0 && !CheckPauseKey(static_cast<char>(c))) buffer.push_back(static_cast<char>(c));
    return;
  }
  switch (b) {
    case kNul: {
      // An extended key from the caller: its scan code is right behind the 00h.
      for (int i = 0; i < kScanCodePolls; ++i) {
        if (DataWaiting()) {
          buffer.push_back(kNul);
          buffer.push_back(static_cast<char>(ReceiveChar()));
          return;
        }
      }
      return;  // nothing behind it: the 00h is dropped
    }
    case '\x01': PutExtended(buffer, 0x73); return;  // Ctrl-A: Ctrl-Left
    case '\x03': PutExtended(buffer, 0x51); return;  // Ctrl-C: PgDn
    case '\x06': PutExtended(buffer, 0x74); return;  // Ctrl-F: Ctrl-Right
    case '\x07': PutExtended(buffer, 0x53); return;  // Ctrl-G: Del
    case '\x12': PutExtended(buffer, 0x49); return;  // Ctrl-R: PgUp
    case '\x16': PutExtended(buffer, 0x52); return;  // Ctrl-V: Ins
    case '\x7f': PutExtended(buffer, 0x53); return;  // DEL: Del
    case kEsc: TranslateEscape(buffer); return;
    default:
      if (!CheckPauseKey(b)) buffer.push_back(b);
  }
}

// Between two polls that found nothing: until the first tick at which
// something is due (a key, the link or a signal ends the wait sooner). A
// byte held back for the next poll is no reason to sleep: then only until
// the next tick, as every wait was.
void WaitBeforeNextPoll(uint32_t due_tick) {
  if (KeyInput().RemoteByteAgain >= 0) {
    ReleaseTimeSlice();
  } else {
    ReleaseTimeSliceUntil(due_tick);
  }
}

void PollRemote() {
  const KeyInputState& key_state = KeyInput();
  const DoorState& door = Door();
  if (door.LocalOnly || key_state.RemoteKeyBuffer.size() >= kKeyBufferLimit) return;
  const int16_t again = key_state.RemoteByteAgain;
  if (again < 0 && !DataWaitingHeld()) return;
  TakeRemoteByte(again);
}

[[gnu::noinline]] void InactivityMinutePassed() {
  KeyInputState& key_state = KeyInput();
  key_state.LastInactivityCheck = key_state.InactivityTicks;
  if (key_state.InactivityHook == nullptr) return;
  if (!key_state.InactivityHook(static_cast<uint16_t>(key_state.InactivityTicks / kTicksPerMinute))) return;
  DoorLog("Keyboard inactivity timeout. User disconnected.");
  SetDtr(false);
  EndProgram(0);
}

void CheckInactivity() {
  const KeyInputState& key_state = KeyInput();
  auto idle = static_cast<uint16_t>(key_state.InactivityTicks - key_state.LastInactivityCheck);
  if (idle > kTicksPerMinute) InactivityMinutePassed();
}

// A key poll before the door is open: the local keyboard alone.
[[gnu::noinline]] bool PollBeforeOpen() {
  bool pressed = Keyboard().KeyPressed();
  if (!pressed) platform::NoteEmptyPoll();
  return pressed;
}

}  // namespace

void EnableHotKeys(bool enabled) { KeyInput().HotKeysEnabled = enabled; }
void LockStatusKeys(bool locked) { KeyInput().StatusKeysLocked = locked; }
void EnableInactivityTimer(bool enabled) { KeyInput().InactivityEnabled = enabled; }
void SetInactivityHook(InactivityHookFn hook) { KeyInput().InactivityHook = hook; }

void UnreadKey(char key) {
  KeyInputState& key_state = KeyInput();
  std::string& buffer = key_state.LastKeyLocal ? key_state.LocalKeyBuffer : key_state.RemoteKeyBuffer;
  buffer.insert(buffer.begin(), key);
}

// Flattened: the calls of the poll itself (the door tick, its clock reading
// and carrier check, the keyboards' tests) are compiled into it, without a
// call and a saved frame each; it runs twice for every output request.
// What they set off only now and then (a key taken, a door minute, the
// status bar, the host's waits, a status read that goes to the link) is
// marked noinline where it is defined and stays a call.
[[gnu::flatten]] bool KeyWaiting() {
  KeyInputState& key_state = KeyInput();
  const DoorState& door = Door();
  if (!door.DoorOpen) return PollBeforeOpen();

  ReleaseHeldStatus();  // only this poll's own reading counts
  DoorTick();
  PollLocal();
  PollRemote();
  ReleaseHeldStatus();

  bool waiting = !key_state.LocalKeyBuffer.empty() || !key_state.RemoteKeyBuffer.empty();
  if (waiting) {
    key_state.InactivityTicks = 0;
    key_state.LastInactivityCheck = 0;
  }
  CheckInactivity();
  // A loop that keeps polling without finding anything is idle: the host
  // lets it wait instead of spinning, until a key or the next thing due.
  // (A poll that left a byte for the next one found something.)
  if (!waiting && key_state.RemoteByteAgain < 0 && platform::CountEmptyPoll()) ReleaseTimeSliceUntil(NextDueTick());
  return waiting;
}

char ReadDoorKey() {
  KeyInputState& key_state = KeyInput();
  if (!Door().DoorOpen) {
    while (!Keyboard().KeyPressed()) platform::WaitForInputOrTick();
    return static_cast<char>(Keyboard().ReadKey());
  }

  while (!KeyWaiting()) WaitBeforeNextPoll(NextDueTick());

  std::string& local = key_state.LocalKeyBuffer;
  std::string& remote = key_state.RemoteKeyBuffer;
  if ((key_state.RemoteScanPending && !remote.empty()) || local.empty()) {
    key_state.RemoteScanPending = remote.size() > 1 && remote.front() == kNul;
    char c = remote.front();
    remote.erase(0, 1);
    key_state.LastKeyLocal = false;
    return c;
  }
  char c = local.front();
  local.erase(0, 1);
  key_state.LastKeyLocal = true;
  return c;
}

void FlushKeys() {
  while (KeyWaiting()) ReadDoorKey();
}

namespace {

// The key poll handed to the output path.
class DoorKeys final : public KeyPoller {
 public:
  bool KeyWaiting() override { return vesk::KeyWaiting(); }
  char ReadKey() override { return ReadDoorKey(); }
  void UnreadKey(char key) override { vesk::UnreadKey(key); }
};

}  // namespace

KeyPoller& DoorKeyPoller() {
  static DoorKeys keys;
  return keys;
}

char WaitForKeyIn(std::string_view keys) {
  for (;;) {
    char c = ReadDoorKey();
    if (c == kNul) ReadDoorKey();  // an extended key counts as 00h; its scan code goes
    if (keys.find(c) != std::string_view::npos) return c;
  }
}

void DoorDelay(uint16_t milliseconds) {
  if (!Door().DoorOpen) {
    platform::Delay(milliseconds);
    return;
  }
  // Rounded to the nearest 55 ms clock tick, in 16 bits as the door always did.
  auto ticks = static_cast<uint16_t>(static_cast<uint16_t>(milliseconds + 27) / 55);
  // The tick counter restarts at 0 at midnight: counting the ticks that have
  // passed (modulo a day) instead of comparing with a fixed deadline lets a
  // delay across midnight still last its full time.
  uint32_t start = platform::clock().Ticks();
  for (;;) {
    uint32_t now = platform::clock().Ticks();
    uint32_t elapsed = now >= start ? now - start : now + platform::kTicksPerDay - start;
    if (elapsed >= ticks) return;
    KeyWaiting();
    // Until the delay's end or whatever else is due first (a delay across
    // midnight ends on the far side, where the watchdogs look at every tick).
    const uint32_t end = now + (ticks - elapsed);
    const uint32_t due = NextDueTick();
    WaitBeforeNextPoll(end < due ? end : due);
  }
}

uint8_t CursorColumn() { return static_cast<uint8_t>(platform::console().WhereX()); }
uint8_t CursorRow() { return static_cast<uint8_t>(platform::console().WhereY()); }

}  // namespace vesk
