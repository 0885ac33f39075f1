// Helpers for tests of operations that end the program or write to the
// door's standard output.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/program.h"
#include "output/std_channels.h"

namespace vesk::testing {

// Runs f; the ProgramEnd it ended the program with, if it did.
template <typename F>
std::optional<ProgramEnd> EndOf(F f) {
  try {
    f();
  } catch (const ProgramEnd& end) {
    return end;
  }
  return std::nullopt;
}

// What the door wrote to its standard output since CaptureStdOutput.
inline std::string& Captured() {
  static std::string text;
  return text;
}

// Makes the standard output a recorder (and empties what it recorded).
inline void CaptureStdOutput() {
  Captured().clear();
  SetStdChannels({[](std::string_view bytes) { Captured().append(bytes); }, nullptr});
}

}  // namespace vesk::testing
