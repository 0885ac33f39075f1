// What the output path is handed from the layers above it, so that it
// depends on nothing above serial: the keys it watches while it writes (the
// door's key poll, console/key_input.h) and the codes carried in the text
// (the door's inline codes, session/inline_codes.h). DoorServices installs
// the door's own (lifecycle/door_services.h); the output path calls them
// through OutputHooks() and never names them.
#pragma once

#include <cstddef>
#include <string>

#include "output/byte_scan.h"

namespace vesk {

// The keyboards as the text channel sees them: whether a key waits, the next
// key (NUL, then the scan code, for an extended one), and a key given back to
// be read again. KeyWaiting is also the door's poll: the watchdogs and the
// sysop's keys act in it.
class KeyPoller {
 public:
  virtual bool KeyWaiting() = 0;
  virtual char ReadKey() = 0;
  virtual void UnreadKey(char key) = 0;

 protected:
  ~KeyPoller() = default;
};

// The kinds of code the text carries, as bits of TextCodes::Acting.
inline constexpr uint8_t kInlineBacktick = 1;
inline constexpr uint8_t kInlineControl = 2;

// The codes in the door's text, between the AVATAR filter and the screens.
class TextCodes {
 public:
  // Before one piece of output is processed: a piece that starts with a
  // centring code moves the cursor to where the piece is centred.
  virtual void StartPiece(const char* bytes, size_t n) = 0;
  // Which kinds of code can start now (kInlineBacktick, kInlineControl);
  // -1 while a code is being collected, when every byte goes through Expand.
  virtual int Acting() = 0;
  // The bytes that start a code, marked with their kind's bit.
  virtual const ByteTable& Starts() = 0;
  // A backtick code that lies whole at the start of bytes, carried out: how
  // many bytes it took (0: not whole here, or no code), and whether it
  // stands for a literal backtick.
  virtual size_t TakeBacktickCode(const char* bytes, size_t n, bool* literal) = 0;
  // One byte through the codes: appends to out the text that goes on.
  virtual void Expand(char ch, std::string& out) = 0;
  // Whether the text now shown is another caller's, whose AVATAR repeats are
  // held to a budget.
  virtual bool Untrusted() = 0;

 protected:
  ~TextCodes() = default;
};

struct OutputHookState {
  KeyPoller* Keys = nullptr;
  TextCodes* Codes = nullptr;

  bool operator==(const OutputHookState&) const = default;
};

OutputHookState& OutputHooks();

}  // namespace vesk
