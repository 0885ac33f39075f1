#include "output/text_channel.h"

#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/door_state.h"
#include "output/renderer.h"
#include "output/sink.h"
#include "output/text_hooks.h"
#include "platform/host.h"
#include "serial/fossil_port.h"
#include "util/text.h"

namespace vesk {

namespace {

constexpr char kNul = '\0';
constexpr char kBacktick = '`';

// The keyboards and the codes in the text, as the door installed them.
KeyPoller& Keys() { return *OutputHooks().Keys; }
TextCodes& Codes() { return *OutputHooks().Codes; }

bool IsStopKey(char key) {
  TextChannelState& text_channel = TextChannel();
  const std::string& stop = text_channel.StopKeys;
  return stop.find(key) != std::string::npos;
}

// Stop-key handling before byte b goes out; false when b is to be skipped.
bool ServiceStopKeys() {
  TextChannelState& text_channel = TextChannel();
  std::string& stop = text_channel.StopKeys;
  if (stop.empty()) return true;
  if (stop[0] == kNul) return false;
  // A poll between output bytes is no idle poll: the door is busy sending.
  platform::NoteOutput();
  if (Keys().KeyWaiting()) {
    char key = Keys().ReadKey();
    if (key == kNul) {
      Keys().ReadKey();  // an extended key: its scan code goes with it
    } else if (IsStopKey(key)) {
      stop.insert(stop.begin(), kNul);
      if (stop.size() > kStopKeysCapacity) stop.resize(kStopKeysCapacity);
      Keys().UnreadKey(key);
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
  const int inline_acting = Codes().Acting();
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
      t[c] = static_cast<uint8_t>(Codes().Starts()[c] | (AvatarCodeStarts()[c] != 0 ? kAvatarStart : 0));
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
  Keys().KeyWaiting();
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
      Keys().KeyWaiting();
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
  // The empty flush at the end of every write request: nothing to copy or show.
  if (n == 0) {
    text_channel.OutputPosition = 0;
    return;
  }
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
  platform::NoteOutput();

  Codes().StartPiece(copy, n);

  // A byte taken one at a time: what the AVATAR filter passes on and what
  // the inline codes make of that. Made at the first such byte of the piece
  // (a piece of plain text and whole codes needs none) and reused for every
  // later one; a byte's text nearly always fits the strings' own storage, so
  // the loop does not allocate.
  struct ByteTexts {
    std::string filtered;
    std::string shown;
  };
  std::optional<ByteTexts> texts;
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
          const size_t taken = Codes().TakeBacktickCode(copy + i, n - i, &literal);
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
    if (!texts) texts.emplace();
    std::string& filtered = texts->filtered;
    std::string& shown = texts->shown;
    filtered.clear();
    AvatarFilter(b, filtered, DoorWrite);
    shown.clear();
    for (char c : filtered) Codes().Expand(c, shown);
    if (shown.empty()) continue;
    ShowText(shown);
  }
}

std::string ReadInputLine() {
  TextChannelState& text_channel = TextChannel();
  std::array<char, kDoorBufferSize>& buffer = text_channel.InputBuffer;
  size_t count = 0;
  while (true) {
    char key = Keys().ReadKey();
    const uint8_t k = static_cast<uint8_t>(key);
    if (k == 0x00) {
      Keys().ReadKey();  // extended keys have no place in a line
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
    Keys().KeyWaiting();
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
  if (stop.empty()) return Keys().KeyWaiting();
  if (stop[0] == kNul) return true;
  if (!Keys().KeyWaiting()) return false;
  char key = Keys().ReadKey();
  if (key == kNul) {
    Keys().ReadKey();
    return false;
  }
  if (IsStopKey(key)) {
    Keys().UnreadKey(key);
    return true;
  }
  return false;
}

char TakeStopKey() {
  TextChannelState& text_channel = TextChannel();
  // Between polls the door waits for input or the next tick instead of spinning.
  while (!StopKeyPressed()) platform::WaitForInputOrTick();
  char key = Keys().ReadKey();
  if (!Door().LocalOnly) PurgeOutput();
  text_channel.StopKeys.clear();
  return key;
}

}  // namespace vesk
