// Inline codes in the door's text: backtick codes and the RemoteAccess
// control codes (06h, 0Bh and the single control bytes).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "output/byte_scan.h"
#include "output/text_hooks.h"  // TextCodes, kInlineBacktick, kInlineControl
#include "vesk/screen.h"  // UntrustedText

namespace vesk {

// A collection of up to N characters that a code gathers (an empty active
// one differs from an inactive one); characters beyond N are dropped.
template <size_t N>
struct CodeCollection {
  bool Active = false;
  uint8_t Length = 0;
  std::array<char, N> Text{};

  bool operator==(const CodeCollection&) const = default;

  void Start() {
    Active = true;
    Length = 0;
  }
  void Add(char c) {
    if (Length < N) Text[Length++] = c;
  }
  std::string_view View() const { return std::string_view(Text.data(), Length); }
};

inline constexpr size_t kPendingBacktickCapacity = 10;

struct InlineCodeState {
  bool BacktickCodesEnabled = true;
  bool ControlCodesEnabled = true;
  // Text from other callers (node messages): the run, file-display, hang-up,
  // pause and wait codes are shown as plain text instead of acting.
  bool Untrusted = false;

  // The backtick code collected so far, backtick included.
  std::array<char, kPendingBacktickCapacity> PendingBacktickCode{};
  uint8_t PendingLength = 0;
  bool CtrlFPending = false;
  bool CtrlKPending = false;
  CodeCollection<2> ColourCodeText;
  CodeCollection<3> PromptCodeText;
  CodeCollection<80> RunCodeText;
  CodeCollection<80> FileCodeText;

  bool operator==(const InlineCodeState&) const = default;
};

InlineCodeState& InlineCodes();

// Appends to `out` the text to show for ch (usually ch itself; nothing while
// a code is being collected; the value a code stands for).
void ExpandInlineCode(char ch, std::string& out);
// Carries out the backtick code at the front of `bytes` when it is complete
// there: a backtick, the code letter, an argument of at most 8 characters and
// the colon; "``" stands for a backtick, which `*literal` then asks the caller
// to show. Returns how many bytes it took, or 0 when they start no such code
// (or only part of one): those go character by character through
// ExpandInlineCode, with the same result. Only for a backtick met while
// backtick codes act and no code is pending.
size_t TakeBacktickCode(const char* bytes, size_t n, bool* literal);
// The text that the control code `ctrl` (06h or 0Bh) followed by `ch` stands
// for, for measuring a line: the expander's state is left as it is, and codes
// that act (show a file, hang up, clear, start a colour or prompt code) stand
// for nothing and do nothing here.
std::string ExpandControlCodeForMeasure(char ctrl, char ch);

// The grammar of a backtick code, for characters already upper-cased: the
// code letters, and the characters of its argument up to its colon.
inline bool IsBacktickCodeLetter(char u) {
  return (u >= 'A' && u <= 'H') || u == 'L' || u == 'S' || u == 'X' || u == 'Y';
}
inline bool IsBacktickArgumentChar(char u) {
  return u == '+' || u == ',' || u == '-' || (u >= '0' && u <= '9') || u == ':';
}

// The bytes ExpandInlineCode acts on while no code is pending: the table
// marks the backtick with kInlineBacktick and the control bytes with a
// meaning of their own (01h 06h 07h 0Bh 0Ch 17h 18h 1Ah) with kInlineControl
// (output/text_hooks.h).
const ByteTable& InlineCodeStarts();
// Which kinds of those act now (backtick codes, control codes), or -1 while a
// code is being collected: then every character goes to ExpandInlineCode.
// Characters the table does not mark for the kinds that act are shown as
// they are, so the output channel passes runs of them on whole.
int InlineCodesActing();

// The inline codes as the output path is handed them (OutputHooks().Codes).
TextCodes& DoorTextCodes();

}  // namespace vesk
