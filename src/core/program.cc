#include "core/program.h"

#include <cstdio>
#include <string_view>

namespace vesk {

namespace {

// The file's base name: the location must not depend on where it was built.
std::string_view BaseName(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

void ResetProgramState() { Program() = ProgramState{}; }

void SetExitProcedure(ExitProcedure procedure) {
  ProgramState& program_state = Program();
  program_state.PreviousProcedure = program_state.Procedure;
  program_state.Procedure = procedure;
}

void EndProgram(int exit_code) { throw ProgramEnd{exit_code, 0, false, {}}; }

void RunError(int code, std::source_location where) {
  throw ProgramEnd{code, code, true, ErrorLocationOf(where)};
}

uint16_t SourceFileSegment(std::string_view base_name) {
  uint32_t h = 2166136261u;
  for (char c : base_name) {
    h ^= static_cast<uint8_t>(c);
    h *= 16777619u;
  }
  return static_cast<uint16_t>((h >> 16) ^ (h & 0xFFFF));
}

ErrorLocation ErrorLocationOf(const std::source_location& where) {
  // Segment: the source file's base name hashed, so that where-error can name
  // the file wherever it was built from; offset: the line.
  return {SourceFileSegment(BaseName(where.file_name())), static_cast<uint16_t>(where.line())};
}

std::string FormatLocation(ErrorLocation location) {
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", location.Segment, location.Offset);
  return text;
}

}  // namespace vesk
