#include "output/renderer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "output/local_screen.h"
#include "output/screen_control.h"
#include "output/sink.h"
#include "output/text_channel.h"

namespace vesk {

namespace {

RendererState renderer_state;

constexpr uint8_t kAvatarLead = 0x16;   // ^V: the AVATAR command codes
constexpr uint8_t kAvatarRepeat = 0x19; // ^Y: repeat one character
constexpr uint8_t kAvatarClear = 0x0C;  // ^L: clear screen

// The longest pattern a repeat-pattern code can carry: 16h 19h len p1..plen
// count must fit into the 255-byte sequence.
constexpr uint8_t kMaxPatternLength = kAvatarSequenceCapacity - 4;

// A pattern repeat met while another one is being written out is not carried
// out: nested patterns multiply (255 x 255 x ...), so a few bytes of a node
// message could otherwise keep the door writing for hours.
constexpr uint8_t kMaxPatternDepth = 1;

void SetBothAttributes(uint8_t a) {
  CurrentAttribute() = a;
  ScreenControl().RemoteAttribute = a;
}

void RepeatPattern(const RendererState& s) {
  // Copy the pattern out: the writes below re-enter this filter.
  uint8_t pattern[kMaxPatternLength];
  const uint8_t len = s.AvatarSequence[2];
  const uint8_t count = s.AvatarSequence[3 + len];
  std::memcpy(pattern, s.AvatarSequence.data() + 3, len);
  renderer_state.AvatarLength = 0;
  if (renderer_state.PatternDepth >= kMaxPatternDepth) return;
  ++renderer_state.PatternDepth;
  struct DepthGuard {
    ~DepthGuard() { --renderer_state.PatternDepth; }
  } guard;
  const std::string_view text(reinterpret_cast<const char*>(pattern), len);
  for (int i = 0; i < count; ++i) DoorWrite(text);
}

bool Complete(const RendererState& s) {
  const int n = s.AvatarLength;
  const uint8_t s1 = s.AvatarSequence[0];
  const uint8_t s2 = n >= 2 ? s.AvatarSequence[1] : 0;
  if (n == 1) return s1 == kAvatarClear;
  if (s1 == kAvatarRepeat) return n == 3;
  if (s1 != kAvatarLead) return false;
  switch (s2) {
    case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07: case 0x09: case 0x0E:
      return n == 2;
    case 0x01: return n == 3;
    case 0x08: return n == 4;
    case 0x0C: return n == 5;
    case 0x0D: return n == 6;
    case 0x0A: case 0x0B: return n == 7;
    case 0x19: return n > 3 && n == s.AvatarSequence[2] + 4;
    default: return false;
  }
}

void SendSequence() {
  SendToCaller(std::string_view(reinterpret_cast<const char*>(renderer_state.AvatarSequence.data()),
                              renderer_state.AvatarLength));
  renderer_state.AvatarLength = 0;
}

// Carries out a complete code on the local screen and sends it on.
void CarryOut() {
  RendererState& s = renderer_state;
  const uint8_t* q = s.AvatarSequence.data();
  if (q[0] == kAvatarClear) {
    SendToCaller("\x16\x01\x03");
    SetBothAttributes(0x03);
    ScreenClearWindow();
    s.AvatarInsertMode = false;
    SendSequence();
    return;
  }
  if (q[0] == kAvatarRepeat) {
    ScreenRepeat(q[1], q[2]);
    SendSequence();
    return;
  }
  switch (q[1]) {
    case 0x01: SetBothAttributes(q[2] & 0x7F); break;
    case 0x02: SetBothAttributes(CurrentAttribute() | 0x80); break;
    case 0x03: ScreenMoveBy(0, -1); break;
    case 0x04: ScreenMoveBy(0, 1); break;
    case 0x05: ScreenMoveBy(-1, 0); break;
    case 0x06: ScreenMoveBy(1, 0); break;
    case 0x07: ScreenClearToEndOfLine(); break;
    case 0x08: ScreenGoto(q[3], q[2]); break;
    case 0x09:
      s.AvatarInsertMode = true;
      SendSequence();
      return;
    case 0x0A: ScreenScrollArea(true, q[2], q[3], q[4], q[5], q[6]); break;
    case 0x0B: ScreenScrollArea(false, q[2], q[3], q[4], q[5], q[6]); break;
    case 0x0C: ScreenFillArea(q[2] & 0x7F, ' ', q[3], q[4]); break;
    case 0x0D: ScreenFillArea(q[2], q[3], q[4], q[5]); break;
    case 0x0E: ScreenDeleteCharacter(); break;
    case 0x19: RepeatPattern(s); return;  // insert mode stays; nothing of the code is sent
  }
  s.AvatarInsertMode = false;
  SendSequence();
}

}  // namespace

RendererState& Renderer() { return renderer_state; }

const ByteTable& AvatarCodeStarts() {
  static constexpr ByteTable kStarts = [] {
    ByteTable t{};
    t[kAvatarClear] = t[kAvatarLead] = t[kAvatarRepeat] = 1;
    return t;
  }();
  return kStarts;
}

bool AvatarCollecting() { return renderer_state.AvatarLength != 0; }

void AvatarFilter(uint8_t b, std::string& out) {
  RendererState& s = renderer_state;
  if (s.AvatarLength == 0 && b != kAvatarClear && b != kAvatarLead && b != kAvatarRepeat) {
    out.push_back(static_cast<char>(b));
    return;
  }
  s.AvatarSequence[s.AvatarLength++] = b;
  const int n = s.AvatarLength;
  if (Complete(s)) {
    CarryOut();
    return;
  }
  const uint8_t s1 = s.AvatarSequence[0];
  const uint8_t s2 = n >= 2 ? s.AvatarSequence[1] : 0;
  bool reject = false;
  if (n == 2 && s1 == kAvatarLead && !((s2 >= 0x01 && s2 <= 0x0E) || s2 == 0x19)) reject = true;
  // A pattern longer than 251 bytes cannot be collected: its three bytes go on
  // as text, as an unknown code does, and the bytes after them are output.
  if (n == 3 && s1 == kAvatarLead && s2 == 0x19 && s.AvatarSequence[2] > kMaxPatternLength) reject = true;
  if (reject) {
    out.append(reinterpret_cast<const char*>(s.AvatarSequence.data()), s.AvatarLength);
    s.AvatarLength = 0;
  }
}

void RenderLocalRun(const char* bytes, size_t n) { ScreenRun(bytes, n); }

void RenderLocal(uint8_t b) { RenderLocalRun(reinterpret_cast<const char*>(&b), 1); }

}  // namespace vesk
