// TEMPORARY: stand-ins for stages other branches build, so that the output
// path runs end to end before they land. Delete this file (or the section)
// when the real definitions are merged; each section names what replaces it.
#include <string>

#include "bbs/node_files.h"
#include "lifecycle/door_state.h"
#include "output/inline_codes.h"
#include "output/renderer.h"
#include "platform/host.h"
#include "serial/fossil_port.h"

namespace vesk {

// ---- renderer (branch render: src/output/renderer.cc) ----------------------
namespace {
RendererState identity_renderer;
InlineCodeState identity_inline_codes;
}  // namespace

RendererState& Renderer() { return identity_renderer; }
// Identity: every byte goes on unchanged.
void AvatarFilter(uint8_t b, std::string& out) { out.push_back(static_cast<char>(b)); }
// Identity: the byte goes to the saved console output.
void RenderLocal(uint8_t b) { platform::console().WriteByte(b); }

// ---- inline codes (branch render: src/output/inline_codes.cc) -------------
InlineCodeState& InlineCodes() { return identity_inline_codes; }
// Identity: every character shows as itself.
void ExpandInlineCode(char ch, std::string& out) { out.push_back(ch); }
// What the identity expander shows for the code: both bytes.
std::string ExpandControlCodeForMeasure(char ctrl, char ch) { return std::string{ctrl, ch}; }

// ---- node files (ShowNodeMessages, src/bbs/node_files.cc: not built yet) ---
// No node messages are ever waiting.
void ShowNodeMessages() {}

}  // namespace vesk
