// Language prompts: the caller's .RAL language file, with built-in English
// defaults behind it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/record_block.h"
#include "platform/dos.h"
#include "vesk/language.h"  // PromptText, DefaultPromptText

namespace vesk {

// One LANGUAGE.RA record: 466 bytes; record k (from 0) describes language k + 1.
struct LanguageRecord : RecordBlock<466> {
  std::string Name() const { return Str(0, 20); }
  void SetName(std::string_view v) { SetStr(0, 20, v); }
  std::string RalFile() const { return Str(22, 60); }
  void SetRalFile(std::string_view v) { SetStr(22, 60, v); }
  std::string TextDirectory() const { return Str(144, 60); }
};

// Where the warning that no prompts could be read goes besides the console:
// the BBS's log (DoorLog, bbs/door_log.h), which itself uses this
// subsystem's prompts and so is handed in (DoorServices installs it).
using LanguageWarningLog = void (*)(std::string_view line);

struct LanguageState {
  LanguageRecord Record;     // the current language, as LANGUAGE.RA holds it
  // Record's name, .RAL file and text directory, kept in step with it by LoadLanguage.
  std::string Name;          // language name (20)
  std::string RalFile;       // .RAL file name (60)
  std::string TextDirectory; // directory of the language's text files (60)
  uint16_t PromptCount = 0;  // N of the open .RAL file; 0 when none is open
  bool LanguageWarnings = true;
  bool PromptColours = true;
  std::string DefaultLanguageFile = "ENGLISH.RAL";
  platform::dos::File RalHandle;  // open from LoadLanguage to the exit
  LanguageWarningLog WarningLog = nullptr;  // none: the console only

  bool operator==(const LanguageState&) const = default;
};

LanguageState& Language();

void LoadLanguage();
// Reads language n (1-based) from LANGUAGE.RA into Record and tells whether its
// .RAL file opens (used by LoadLanguage).
bool OpenLanguage(uint8_t n);
// Closes the .RAL file (exit handler).
void CloseLanguage();

// Takes the colour code that the language file put into a prompt text out of
// it (60h "A" n ":" at the front, or after the key and its blank of a key
// prompt). Returns the colour, or -1 when the text had none.
int TakePromptColour(std::string& text);

}  // namespace vesk
