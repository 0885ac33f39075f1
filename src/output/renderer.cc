#include "output/renderer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "output/local_screen.h"
#include "output/sink.h"
#include "output/text_hooks.h"

namespace vesk {

namespace {

// A pattern repeat met while another one is being written out is not carried
// out: nested patterns multiply (255 x 255 x ...), so a few bytes of a node
// message could otherwise keep the door writing for hours.
constexpr uint8_t kMaxPatternDepth = 1;

}  // namespace

// The filter's steps, the only code that reaches into RendererState.
struct AvatarCodes {
  // The count of a repeat of `len` characters as it is carried out: in other
  // callers' text (untrusted) a repeat writes no more than is left of the
  // showing's budget, and once that is spent its text once. A few kilobytes
  // of node messages could otherwise make up megabytes of output (every code
  // up to 255 times its text), keeping the door busy and the caller's line
  // full for minutes.
  static uint8_t RepeatCount(RendererState& r, uint8_t count, uint8_t len) {
    if (!OutputHooks().Codes->Untrusted() || len == 0 || count <= 1) return count;
    uint16_t& budget = r.untrusted_repeat_budget_;
    const uint32_t wanted = static_cast<uint32_t>(count) * len;
    if (wanted <= budget) {
      budget = static_cast<uint16_t>(budget - wanted);
      return count;
    }
    const auto granted = static_cast<uint8_t>(std::max<uint32_t>(1, budget / len));
    budget = static_cast<uint16_t>(budget - std::min<uint32_t>(budget, static_cast<uint32_t>(granted) * len));
    return granted;
  }

  static void RepeatPattern(RendererState& r, AvatarWriter write) {
    // Copy the pattern out: the writes below re-enter this filter.
    uint8_t pattern[kMaxAvatarPatternLength];
    const uint8_t len = r.avatar_.Sequence[2];
    const uint8_t count = RepeatCount(r, r.avatar_.Sequence[3 + len], len);
    std::memcpy(pattern, r.avatar_.Sequence.data() + 3, len);
    r.avatar_.Length = 0;
    if (r.pattern_depth_ >= kMaxPatternDepth) return;
    ++r.pattern_depth_;
    struct DepthGuard {
      ~DepthGuard() { --Renderer().pattern_depth_; }
    } guard;
    const std::string_view text(reinterpret_cast<const char*>(pattern), len);
    for (int i = 0; i < count; ++i) write(text);
  }

  static void SendSequence(RendererState& r) {
    AvatarParserState& avatar = r.avatar_;
    SendToCaller(std::string_view(reinterpret_cast<const char*>(avatar.Sequence.data()), avatar.Length));
    avatar.Length = 0;
  }

  // Carries out a complete code on the local screen and sends it on.
  static void CarryOut(RendererState& r, AvatarWriter write) {
    uint8_t* q = r.avatar_.Sequence.data();
    if (q[0] == avatar_parser::kClear) {
      SendToCaller("\x16\x01\x03");
    } else if (q[0] == avatar_parser::kRepeat) {
      // The caller's terminal repeats the character as often as this screen does.
      q[2] = RepeatCount(r, q[2], 1);
    } else if (q[1] == avatar_parser::kPatternCommand) {
      RepeatPattern(r, write);  // nothing of the code is sent
      return;
    }
    Screen().ApplyAvatar(q, r.avatar_.Length);
    SendSequence(r);
  }

  static void Filter(uint8_t b, std::string& out, AvatarWriter write) {
    RendererState& r = Renderer();
    AvatarParserState& avatar = r.avatar_;
    switch (FeedAvatar(avatar, b)) {
      case AvatarEvent::kText: out.push_back(static_cast<char>(b)); return;
      case AvatarEvent::kPending: return;
      case AvatarEvent::kCode: CarryOut(r, write); return;
      case AvatarEvent::kUnknown:
        out.append(reinterpret_cast<const char*>(avatar.Sequence.data()), avatar.Length);
        avatar.Length = 0;
        return;
    }
  }

  static void StartBudget() { Renderer().untrusted_repeat_budget_ = kUntrustedRepeatBudget; }
  static void DropUnfinished() { Renderer().avatar_.Length = 0; }
};

const ByteTable& AvatarCodeStarts() {
  static constexpr ByteTable kStarts = [] {
    ByteTable t{};
    for (size_t c = 0; c < t.size(); ++c) t[c] = avatar_parser::kStarts[c] ? 1 : 0;
    return t;
  }();
  return kStarts;
}

void StartUntrustedRepeatBudget() { AvatarCodes::StartBudget(); }

void DropUnfinishedAvatarCode() { AvatarCodes::DropUnfinished(); }

bool AvatarCollecting() { return Renderer().PendingLength() != 0; }

void AvatarFilter(uint8_t b, std::string& out, AvatarWriter write) { AvatarCodes::Filter(b, out, write); }

void RenderLocal(uint8_t b) { Screen().Feed(reinterpret_cast<const char*>(&b), 1); }

}  // namespace vesk
