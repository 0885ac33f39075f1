#include "output/text_channel.h"

#include <cstring>
#include <exception>
#include <functional>
#include <utility>

#include "console/key_input.h"
#include "core/door_state.h"  // up: the door's flags (door open, local call, muted caller, emulation)
#include "output/local_screen.h"
#include "output/renderer.h"
#include "output/screen_control.h"
#include "output/sink.h"
#include "platform/host.h"
#include "serial/fossil_port.h"
#include "session/inline_codes.h"
#include "util/text.h"

namespace vesk {

namespace {

constexpr char kNul = '\0';
constexpr char kBacktick = '`';

bool IsStopKey(char key) {
  TextChannelState& text_channel = TextChannel();
  const std::string& stop = text_channel.StopKeys;
  return stop.find(key) != std::string::npos;
}

// Characters of the run after a backtick that centring takes for a code:
// code letters and argument characters in either case, up to the colon.
bool IsBacktickCodeChar(char c) {
  const char u = UpCaseChar(c);
  return IsBacktickCodeLetter(u) || (IsBacktickArgumentChar(u) && u != ':');
}

// The centring code is a backtick code: with those off it is text like any other.
bool StartsWithCentring(const char* bytes, size_t n) {
  return InlineCodes().BacktickCodesEnabled && n >= 3 && bytes[0] == kBacktick && (bytes[1] == 'C' || bytes[1] == 'c') && bytes[2] == ':';
}

// The column a centred piece starts at: the visible length of its first line
// with the backtick codes removed and the control codes expanded.
int CentringColumn(const char* bytes, size_t n) {
  std::string without_codes;
  without_codes.reserve(n);
  for (size_t i = 0; i < n;) {
    if (bytes[i] != kBacktick) {
      without_codes.push_back(bytes[i++]);
      continue;
    }
    ++i;
    while (i < n && IsBacktickCodeChar(bytes[i])) ++i;
    if (i < n && bytes[i] == ':') ++i;
  }

  std::string visible;
  visible.reserve(without_codes.size());
  for (size_t i = 0; i < without_codes.size(); ++i) {
    char c = without_codes[i];
    if (c == '\x06' || c == '\x0b') {
      // A control byte at the very end has no character to expand with: it
      // stays as it is and counts as one.
      if (i + 1 == without_codes.size()) {
        visible.push_back(c);
        break;
      }
      visible += ExpandControlCodeForMeasure(c, without_codes[i + 1]);
      ++i;
      continue;
    }
    visible.push_back(c);
  }

  size_t end = visible.find('\n');
  if (end != std::string::npos) visible.resize(end);
  end = visible.find('\r');
  if (end != std::string::npos) visible.resize(end);

  const size_t length = visible.size();
  return length > 80 ? 1 : 41 - static_cast<int>(length / 2);
}

// Stop-key handling before byte b goes out; false when b is to be skipped.
bool ServiceStopKeys() {
  TextChannelState& text_channel = TextChannel();
  std::string& stop = text_channel.StopKeys;
  if (stop.empty()) return true;
  if (stop[0] == kNul) return false;
  // A poll between output bytes is no idle poll: the door is busy sending.
  platform::NoteOutput();
  if (KeyWaiting()) {
    char key = ReadDoorKey();
    if (key == kNul) {
      ReadDoorKey();  // an extended key: its scan code goes with it
    } else if (IsStopKey(key)) {
      stop.insert(stop.begin(), kNul);
      if (stop.size() > kStopKeysCapacity) stop.resize(kStopKeysCapacity);
      UnreadKey(key);
    }
    // Any other key is dropped: typing during a display only stops it.
  }
  return true;
}

// Which bytes start a code in the AVATAR filter or the inline codes, and
// which of those kinds act now: -1 while either stage is collecting a code
// (then every byte goes through both, one at a time).
constexpr uint8_t kAvatarStart = 4;
int CodesActing() {
  const int inline_acting = InlineCodesActing();
  if (inline_acting < 0 || AvatarCollecting()) return -1;
  return inline_acting | kAvatarStart;
}

// How many of the bytes pass the AVATAR filter and the inline codes as they
// are, for the kinds of code that act: one scan for the bytes that start a
// code in either stage.
size_t PlainRun(const char* bytes, size_t n, int acting) {
  static const ByteTable stops = [] {
    ByteTable t{};
    for (size_t c = 0; c < t.size(); ++c) {
      t[c] = static_cast<uint8_t>(InlineCodeStarts()[c] | (AvatarCodeStarts()[c] != 0 ? kAvatarStart : 0));
    }
    return t;
  }();
  return ScanForMarked(bytes, n, stops, static_cast<uint8_t>(acting));
}

// One fill of DoorOutput's buffer handed on, then the keyboard's turn.
void FlushOutputBuffer() {
  TextChannelState& text_channel = TextChannel();
  size_t n = text_channel.OutputPosition;
  ProcessOutput(text_channel.OutputBuffer.data(), n);
  KeyWaiting();
}

}  // namespace

void InstallDoorChannels() {
  TextChannelState& text_channel = TextChannel();
  text_channel.ConsoleChannels = GetStdChannels();
  text_channel.InputMode = ChannelMode::kClosed;
  text_channel.OutputMode = ChannelMode::kClosed;

  text_channel.InputPosition = 0;
  text_channel.InputEnd = 0;
  text_channel.InputMode = ChannelMode::kInput;

  text_channel.OutputPosition = 0;
  text_channel.OutputMode = ChannelMode::kOutput;

  SetStdChannels(StdChannels{&DoorWrite, &DoorReadLine});
}

void DoorWrite(std::string_view bytes) {
  TextChannelState& text_channel = TextChannel();
  while (!bytes.empty()) {
    if (text_channel.OutputPosition == 0 && bytes.size() >= kDoorBufferSize) {
      // A whole buffer's worth, taken from the request itself: the piece the
      // buffer would have held, processed without copying it in and out.
      ProcessOutput(bytes.data(), kDoorBufferSize);
      bytes.remove_prefix(kDoorBufferSize);
      KeyWaiting();
      continue;
    }
    size_t room = kDoorBufferSize - text_channel.OutputPosition;
    size_t n = bytes.size() < room ? bytes.size() : room;
    std::memcpy(text_channel.OutputBuffer.data() + text_channel.OutputPosition, bytes.data(), n);
    text_channel.OutputPosition += n;
    bytes.remove_prefix(n);
    if (text_channel.OutputPosition == kDoorBufferSize) FlushOutputBuffer();
  }
  // The end of every write request flushes, even an empty one: the keyboard
  // (and with it the watchdogs) gets its turn on every request.
  FlushOutputBuffer();
}

void ProcessOutput(const char* bytes, size_t n) {
  TextChannelState& text_channel = TextChannel();
  // Work on a copy and hand the channel back empty at once: inline codes,
  // clears and AVATAR repeats write to DoorOutput while this runs, and those
  // nested writes are processed completely inside this call.
  // More than a buffer's worth (only from a direct call) goes in buffer-sized
  // pieces, as the channel itself would have handed it on.
  while (n > kDoorBufferSize) {
    ProcessOutput(bytes, kDoorBufferSize);
    bytes += kDoorBufferSize;
    n -= kDoorBufferSize;
  }
  // Only bytes in the channel's own buffer need the copy (nested writes fill
  // that buffer again); a request's bytes are left alone by them.
  char own[kDoorBufferSize];
  const char* copy = bytes;
  const char* buffer = text_channel.OutputBuffer.data();
  if (!std::less<const char*>()(bytes, buffer) && std::less<const char*>()(bytes, buffer + kDoorBufferSize)) {
    std::memcpy(own, bytes, n);
    copy = own;
  }
  text_channel.OutputPosition = 0;
  if (n == 0) return;
  platform::NoteOutput();

  if (StartsWithCentring(copy, n)) {
    MoveCursor(static_cast<uint8_t>(CentringColumn(copy, n)), static_cast<uint8_t>(Screen().Row()));
  }

  // Reused for every byte; a byte's text nearly always fits the strings' own
  // storage, so the loop does not allocate.
  std::string filtered;
  std::string shown;
  for (size_t i = 0; i < n; ++i) {
    // Plain text, that neither stage takes for a code, goes on as one run:
    // the same bytes to the caller and the local screen as byte by byte,
    // without the per-byte work; so does a backtick code that is whole in
    // this piece, read in place. Stop keys are watched byte by byte, and a
    // send hook sees each byte before the local screen shows it.
    if (text_channel.StopKeys.empty() && Serial().SendHook == nullptr) {
      const int acting = CodesActing();
      if (acting >= 0) {
        const size_t run = PlainRun(copy + i, n - i, acting);
        if (run > 0) {
          ShowText(std::string_view(copy + i, run));
          i += run;
          if (i == n) break;
        }
        if ((acting & kInlineBacktick) != 0 && copy[i] == kBacktick) {
          bool literal = false;
          const size_t taken = TakeBacktickCode(copy + i, n - i, &literal);
          if (taken > 0) {
            if (literal) ShowText(std::string_view(&kBacktick, 1));
            i += taken - 1;
            continue;
          }
        }
      }
    }
    if (!ServiceStopKeys()) continue;
    const uint8_t b = static_cast<uint8_t>(copy[i]);
    filtered.clear();
    AvatarFilter(b, filtered);
    shown.clear();
    for (char c : filtered) ExpandInlineCode(c, shown);
    if (shown.empty()) continue;
    ShowText(shown);
  }
}

std::string ReadInputLine() {
  TextChannelState& text_channel = TextChannel();
  std::array<char, kDoorBufferSize>& buffer = text_channel.InputBuffer;
  size_t count = 0;
  while (true) {
    char key = ReadDoorKey();
    const uint8_t k = static_cast<uint8_t>(key);
    if (k == 0x00) {
      ReadDoorKey();  // extended keys have no place in a line
    } else if (k == 0x08) {
      if (count > 0) {
        --count;
        DoorWrite("\b \b");
      }
    } else if (k == 0x0D) {
      DoorWrite("\r\n");
      break;
    } else if (k < 0x20) {
      // Other control characters are neither shown nor stored.
    } else if (count < kInputLineLimit) {
      // A backtick goes out doubled, which the inline codes show as one.
      DoorWrite(key == kBacktick ? std::string_view("``") : std::string_view(&key, 1));
      buffer[count++] = key;
    }
    // A full line ignores further characters (not shown, not stored) and
    // still takes BS and CR: the caller can correct it or end it.
  }
  buffer[count] = '\r';
  buffer[count + 1] = '\n';
  text_channel.InputPosition = 0;
  text_channel.InputEnd = count + 2;
  return std::string(buffer.data(), count);
}

std::string DoorReadLine() {
  TextChannelState& text_channel = TextChannel();
  TextChannelState& ch = text_channel;
  if (ch.InputPosition >= ch.InputEnd) {
    ReadInputLine();
    KeyWaiting();
  }
  // The buffer holds one line ended by CR LF.
  std::string line;
  while (ch.InputPosition < ch.InputEnd) {
    char c = ch.InputBuffer[ch.InputPosition++];
    if (c == '\r') {
      if (ch.InputPosition < ch.InputEnd && ch.InputBuffer[ch.InputPosition] == '\n') ++ch.InputPosition;
      break;
    }
    line.push_back(c);
  }
  return line;
}

StopKeysSuspended::StopKeysSuspended()
    : saved_(std::move(TextChannel().StopKeys)), exceptions_(std::uncaught_exceptions()) {
  TextChannel().StopKeys.clear();
}

StopKeysSuspended::~StopKeysSuspended() {
  TextChannelState& text_channel = TextChannel();
  if (std::uncaught_exceptions() == exceptions_) text_channel.StopKeys = std::move(saved_);
}

void SetStopKeys(std::string_view keys) {
  TextChannelState& text_channel = TextChannel();
  text_channel.StopKeys = Cut(keys, kStopKeysCapacity);
  // What was written before this point is let go; a stop acts on what follows.
  if (!Door().LocalOnly) DrainOutput();
}

bool StopKeyPressed() {
  TextChannelState& text_channel = TextChannel();
  const std::string& stop = text_channel.StopKeys;
  if (stop.empty()) return KeyWaiting();
  if (stop[0] == kNul) return true;
  if (!KeyWaiting()) return false;
  char key = ReadDoorKey();
  if (key == kNul) {
    ReadDoorKey();
    return false;
  }
  if (IsStopKey(key)) {
    UnreadKey(key);
    return true;
  }
  return false;
}

char TakeStopKey() {
  TextChannelState& text_channel = TextChannel();
  // Between polls the door waits for input or the next tick instead of spinning.
  while (!StopKeyPressed()) platform::WaitForInputOrTick();
  char key = ReadDoorKey();
  if (!Door().LocalOnly) PurgeOutput();
  text_channel.StopKeys.clear();
  return key;
}

}  // namespace vesk
