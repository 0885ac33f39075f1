// Language prompts: the caller's .RAL language file, with built-in English
// defaults behind it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos.h"

namespace vesk {


struct LanguageState {
  std::string Name;          // language name (20)
  std::string RalFile;       // .RAL file name (60)
  std::string TextDirectory; // directory of the language's text files (60)
  uint16_t PromptCount = 0;  // N of the open .RAL file; 0 when none is open
  bool LanguageWarnings = true;
  bool PromptColours = true;
  std::string DefaultLanguageFile = "ENGLISH.RAL";
  platform::dos::File RalHandle;  // open from LoadLanguage to the exit
};

LanguageState& Language();

void LoadLanguage();
std::string PromptText(uint16_t n);
// Closes the .RAL file (exit handler).
void CloseLanguage();

}  // namespace vesk
