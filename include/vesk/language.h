// The caller's language: the numbered prompts of the BBS's language file.
#pragma once

/// @file vesk/language.h
/// @brief Prompts in the caller's language.
///
/// OpenDoor loads the caller's language from the BBS (LANGUAGE.RA and the
/// language's .RAL file); prompts the file lacks come from the built-in
/// English texts. A door that says what the BBS says (yes, no, the pause
/// question, the time warnings) takes the BBS's words for it.

#include <cstdint>
#include <string>

namespace vesk {

/// A prompt of the caller's language.
/// @param n the prompt's number in the .RAL file (1 to the file's count)
/// @return its text (up to 255 characters), with its colour code in front
///         when it has one; the built-in English text when the file has
///         none; an empty text for a number without any. Never fails.
std::string PromptText(uint16_t n);
/// The built-in English text of a prompt.
/// @param n the prompt's number
/// @return its text; empty for a number without one.
std::string DefaultPromptText(uint16_t n);

}  // namespace vesk
