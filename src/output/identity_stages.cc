// TEMPORARY: stand-ins for stages other branches build, so that the output
// path runs end to end before they land. Delete this file (or the section)
// when the real definitions are merged; each section names what replaces it.
#include <string>

#include "bbs/node_files.h"
#include "console/key_input.h"
#include "lifecycle/bbs_config.h"
#include "lifecycle/door_state.h"
#include "lifecycle/drop_files.h"
#include "output/inline_codes.h"
#include "output/renderer.h"
#include "platform/host.h"
#include "serial/fossil_port.h"

namespace vesk {

// ---- renderer (branch render: src/output/renderer.cc) ----------------------
namespace {
RendererState identity_renderer;
InlineCodeState identity_inline_codes;
DropFileState placeholder_drop_files;
BbsConfigState placeholder_bbs_config;
KeyInputState placeholder_key_input;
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

// ---- node files (branch bbs: src/bbs/node_files.cc) ------------------------
// No node messages are ever waiting.
void ShowNodeMessages() {}

// ---- drop files and configuration (branch dropfiles) ----------------------
DropFileState& DropFiles() { return placeholder_drop_files; }
BbsConfigState& BbsConfig() { return placeholder_bbs_config; }

// ---- key input (branch keys: src/console/key_input.cc) ---------------------
// A minimal merge of the two keyboards without translation, watchdogs or hot
// keys: one local key and one byte from the caller per poll.
KeyInputState& KeyInput() { return placeholder_key_input; }

bool KeyWaiting() {
  KeyInputState& keys = placeholder_key_input;
  platform::LocalKeyboard& keyboard = *platform::host().keyboard;
  if (keyboard.KeyPressed() && keys.LocalKeyBuffer.size() < kKeyBufferLimit) {
    uint8_t k = keyboard.ReadKey();
    keys.LocalKeyBuffer.push_back(static_cast<char>(k));
    if (k == 0) keys.LocalKeyBuffer.push_back(static_cast<char>(keyboard.ReadKey()));
  }
  if (!Door().LocalOnly && DataWaiting() && keys.RemoteKeyBuffer.size() < kKeyBufferLimit) {
    keys.RemoteKeyBuffer.push_back(static_cast<char>(ReceiveChar()));
  }
  return !keys.LocalKeyBuffer.empty() || !keys.RemoteKeyBuffer.empty();
}

char ReadDoorKey() {
  KeyInputState& keys = placeholder_key_input;
  while (!KeyWaiting()) platform::WaitForInputOrTick();
  std::string& from = keys.LocalKeyBuffer.empty() ? keys.RemoteKeyBuffer : keys.LocalKeyBuffer;
  keys.LastKeyLocal = &from == &keys.LocalKeyBuffer;
  char k = from.front();
  from.erase(from.begin());
  return k;
}

}  // namespace vesk
