// The local terminal renderer: AVATAR codes and ANSI sequences in the door's
// output carried out on the sysop's screen as the caller's terminal shows them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vesk {

inline constexpr size_t kAvatarSequenceCapacity = 255;
inline constexpr size_t kAnsiParamCount = 100;

struct RendererState {
  // The AVATAR code being collected: AvatarLength bytes of AvatarSequence
  // (fixed size, so collecting a code never allocates). Empty between codes.
  std::array<uint8_t, kAvatarSequenceCapacity> AvatarSequence{};
  uint8_t AvatarLength = 0;
  bool AvatarInsertMode = false;
  bool AnsiInEscape = false;
  std::array<uint8_t, kAnsiParamCount> AnsiParams{};  // numbered from 1 in the text; index 0 here is parameter 1
  // 0: no parameter yet; 1..100: the parameter being written; 101: past the
  // last one that is kept (its digits are ignored).
  uint8_t AnsiParamIndex = 0;
  uint8_t AnsiSavedColumn = 0;
  uint8_t AnsiSavedRow = 0;
  // How many AVATAR pattern repeats are being written out right now (the
  // pattern's text passes through the output path again, nested).
  uint8_t PatternDepth = 0;

  bool operator==(const RendererState&) const = default;
};

RendererState& Renderer();

// Ends AVATAR insert mode, as every AVATAR command the door sends does.
void EndInsertMode();

// Sees every output byte first; appends to `out` what goes on to the inline
// codes: b itself, nothing, or the collected bytes of an unknown code.
void AvatarFilter(uint8_t b, std::string& out);
// Shows one byte that went to the caller on the local console.
void RenderLocal(uint8_t b);
// Shows bytes that went to the caller, as RenderLocal of each in turn would;
// text outside escape sequences goes to the console as whole runs.
void RenderLocalRun(const char* bytes, size_t n);

// How many of the first n bytes AvatarFilter would hand on one by one as
// they are, collecting nothing: none while a code is being collected, else
// the bytes before the first that can start a code. The output channel
// passes such runs on whole.
size_t AvatarPassThrough(const char* bytes, size_t n);

}  // namespace vesk
