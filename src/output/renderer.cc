#include "output/renderer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "output/inline_codes.h"
#include "output/local_screen.h"
#include "output/screen_control.h"
#include "output/sink.h"
#include "output/text_channel.h"

namespace vesk {

namespace {

// A pattern repeat met while another one is being written out is not carried
// out: nested patterns multiply (255 x 255 x ...), so a few bytes of a node
// message could otherwise keep the door writing for hours.
constexpr uint8_t kMaxPatternDepth = 1;

// The count of a repeat of `len` characters as it is carried out: in other
// callers' text (untrusted) a repeat writes no more than is left of the
// showing's budget, and once that is spent its text once. A few kilobytes of
// node messages could otherwise make up megabytes of output (every code up
// to 255 times its text), keeping the door busy and the caller's line full
// for minutes.
uint8_t RepeatCount(uint8_t count, uint8_t len) {
  RendererState& renderer_state = Renderer();
  if (!InlineCodes().Untrusted || len == 0 || count <= 1) return count;
  uint16_t& budget = renderer_state.UntrustedRepeatBudget;
  const uint32_t wanted = static_cast<uint32_t>(count) * len;
  if (wanted <= budget) {
    budget = static_cast<uint16_t>(budget - wanted);
    return count;
  }
  const auto granted = static_cast<uint8_t>(std::max<uint32_t>(1, budget / len));
  budget = static_cast<uint16_t>(budget - std::min<uint32_t>(budget, static_cast<uint32_t>(granted) * len));
  return granted;
}

void RepeatPattern(const RendererState& s) {
  RendererState& renderer_state = Renderer();
  // Copy the pattern out: the writes below re-enter this filter.
  uint8_t pattern[kMaxAvatarPatternLength];
  const uint8_t len = s.Avatar.Sequence[2];
  const uint8_t count = RepeatCount(s.Avatar.Sequence[3 + len], len);
  std::memcpy(pattern, s.Avatar.Sequence.data() + 3, len);
  renderer_state.Avatar.Length = 0;
  if (renderer_state.PatternDepth >= kMaxPatternDepth) return;
  ++renderer_state.PatternDepth;
  struct DepthGuard {
    ~DepthGuard() { --Renderer().PatternDepth; }
  } guard;
  const std::string_view text(reinterpret_cast<const char*>(pattern), len);
  for (int i = 0; i < count; ++i) DoorWrite(text);
}

void SendSequence() {
  RendererState& renderer_state = Renderer();
  AvatarParserState& avatar = renderer_state.Avatar;
  SendToCaller(std::string_view(reinterpret_cast<const char*>(avatar.Sequence.data()), avatar.Length));
  avatar.Length = 0;
}

// Carries out a complete code on the local screen and sends it on.
void CarryOut() {
  RendererState& renderer_state = Renderer();
  RendererState& s = renderer_state;
  const uint8_t* q = s.Avatar.Sequence.data();
  if (q[0] == avatar_parser::kClear) {
    SendToCaller("\x16\x01\x03");
    ScreenSetAttributes(0x03);
    ScreenClearWindow();
    ScreenInsertMode(false);
    SendSequence();
    return;
  }
  if (q[0] == avatar_parser::kRepeat) {
    // The caller's terminal repeats the character as often as this screen does.
    s.Avatar.Sequence[2] = RepeatCount(q[2], 1);
    ScreenRepeat(q[1], q[2]);
    SendSequence();
    return;
  }
  switch (q[1]) {
    case 0x01: ScreenSetAttributes(q[2] & 0x7F); break;
    case 0x02: ScreenAddBlink(); break;
    case 0x03: ScreenMoveBy(0, -1); break;
    case 0x04: ScreenMoveBy(0, 1); break;
    case 0x05: ScreenMoveBy(-1, 0); break;
    case 0x06: ScreenMoveBy(1, 0); break;
    case 0x07: ScreenClearToEndOfLine(); break;
    case 0x08: ScreenGoto(q[3], q[2]); break;
    case 0x09:
      ScreenInsertMode(true);
      SendSequence();
      return;
    case 0x0A: ScreenScrollArea(true, q[2], q[3], q[4], q[5], q[6]); break;
    case 0x0B: ScreenScrollArea(false, q[2], q[3], q[4], q[5], q[6]); break;
    case 0x0C: ScreenFillArea(q[2] & 0x7F, ' ', q[3], q[4]); break;
    case 0x0D: ScreenFillArea(q[2], q[3], q[4], q[5]); break;
    case 0x0E: ScreenDeleteCharacter(); break;
    case 0x19: RepeatPattern(s); return;  // insert mode stays; nothing of the code is sent
  }
  ScreenInsertMode(false);
  SendSequence();
}

}  // namespace

const ByteTable& AvatarCodeStarts() {
  static constexpr ByteTable kStarts = [] {
    ByteTable t{};
    for (size_t c = 0; c < t.size(); ++c) t[c] = avatar_parser::kStarts[c] ? 1 : 0;
    return t;
  }();
  return kStarts;
}

void StartUntrustedRepeatBudget() { Renderer().UntrustedRepeatBudget = kUntrustedRepeatBudget; }

void DropUnfinishedAvatarCode() { Renderer().Avatar.Length = 0; }

bool AvatarCollecting() { return Renderer().Avatar.Length != 0; }

void AvatarFilter(uint8_t b, std::string& out) {
  RendererState& renderer_state = Renderer();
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
