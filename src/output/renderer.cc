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

// This module's state, kept with all the others in DoorServices.
RendererState& renderer_state = Renderer();

// A pattern repeat met while another one is being written out is not carried
// out: nested patterns multiply (255 x 255 x ...), so a few bytes of a node
// message could otherwise keep the door writing for hours.
constexpr uint8_t kMaxPatternDepth = 1;

void SetBothAttributes(uint8_t a) {
  CurrentAttribute() = a;
  SetRemoteAttribute(a);
}

void RepeatPattern(const RendererState& s) {
  // Copy the pattern out: the writes below re-enter this filter.
  uint8_t pattern[kMaxAvatarPatternLength];
  const uint8_t len = s.Avatar.Sequence[2];
  const uint8_t count = s.Avatar.Sequence[3 + len];
  std::memcpy(pattern, s.Avatar.Sequence.data() + 3, len);
  renderer_state.Avatar.Length = 0;
  if (renderer_state.PatternDepth >= kMaxPatternDepth) return;
  ++renderer_state.PatternDepth;
  struct DepthGuard {
    ~DepthGuard() { --renderer_state.PatternDepth; }
  } guard;
  const std::string_view text(reinterpret_cast<const char*>(pattern), len);
  for (int i = 0; i < count; ++i) DoorWrite(text);
}

void SendSequence() {
  AvatarParserState& avatar = renderer_state.Avatar;
  SendToCaller(std::string_view(reinterpret_cast<const char*>(avatar.Sequence.data()), avatar.Length));
  avatar.Length = 0;
}

// Carries out a complete code on the local screen and sends it on.
void CarryOut() {
  RendererState& s = renderer_state;
  const uint8_t* q = s.Avatar.Sequence.data();
  if (q[0] == avatar_parser::kClear) {
    SendToCaller("\x16\x01\x03");
    SetBothAttributes(0x03);
    ScreenClearWindow();
    Sink().AvatarInsertMode = false;
    SendSequence();
    return;
  }
  if (q[0] == avatar_parser::kRepeat) {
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
      Sink().AvatarInsertMode = true;
      SendSequence();
      return;
    case 0x0A: ScreenScrollArea(true, q[2], q[3], q[4], q[5], q[6]); break;
    case 0x0B: ScreenScrollArea(false, q[2], q[3], q[4], q[5], q[6]); break;
    case 0x0C: ScreenFillArea(q[2] & 0x7F, ' ', q[3], q[4]); break;
    case 0x0D: ScreenFillArea(q[2], q[3], q[4], q[5]); break;
    case 0x0E: ScreenDeleteCharacter(); break;
    case 0x19: RepeatPattern(s); return;  // insert mode stays; nothing of the code is sent
  }
  Sink().AvatarInsertMode = false;
  SendSequence();
}

}  // namespace

void EndInsertMode() { Sink().AvatarInsertMode = false; }

const ByteTable& AvatarCodeStarts() {
  static constexpr ByteTable kStarts = [] {
    ByteTable t{};
    for (size_t c = 0; c < t.size(); ++c) t[c] = avatar_parser::kStarts[c] ? 1 : 0;
    return t;
  }();
  return kStarts;
}

bool AvatarCollecting() { return renderer_state.Avatar.Length != 0; }

void AvatarFilter(uint8_t b, std::string& out) {
  AvatarParserState& avatar = renderer_state.Avatar;
  switch (FeedAvatar(avatar, b)) {
    case AvatarEvent::kText: out.push_back(static_cast<char>(b)); return;
    case AvatarEvent::kPending: return;
    case AvatarEvent::kCode: CarryOut(); return;
    case AvatarEvent::kUnknown:
      out.append(reinterpret_cast<const char*>(avatar.Sequence.data()), avatar.Length);
      avatar.Length = 0;
      return;
  }
}

void RenderLocalRun(const char* bytes, size_t n) { ScreenRun(bytes, n); }

void RenderLocal(uint8_t b) { RenderLocalRun(reinterpret_cast<const char*>(&b), 1); }

}  // namespace vesk
