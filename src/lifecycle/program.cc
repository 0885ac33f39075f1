#include "lifecycle/program.h"

#include <cstdio>
#include <string_view>

#include "output/std_channels.h"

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

namespace {

void Record(const ProgramEnd& end) {
  ProgramState& program_state = Program();
  program_state.ExitCode = end.ExitCode;
  program_state.ErrorCode = end.ErrorCode;
  program_state.HasLocation = end.HasLocation;
  program_state.Location = end.Location;
}

}  // namespace

int RunProgram(void (*body)()) {
  ProgramState& program_state = Program();
  try {
    body();
    Record(ProgramEnd{});
  } catch (const ProgramEnd& end) {
    Record(end);
  }
  if (!program_state.Ending) {
    program_state.Ending = true;
    if (ExitProcedure procedure = program_state.Procedure; procedure != nullptr) {
      try {
        procedure();
      } catch (const ProgramEnd& end) {
        // The exit procedure ended the program early: its code stands, unless
        // a run-time error was already on its way out.
        if (program_state.ErrorCode == 0 || end.ErrorCode != 0) Record(end);
      }
    }
  }
  if (program_state.ErrorCode > 0 && program_state.HasLocation) {
    ConsoleWriteLine("Runtime error " + std::to_string(program_state.ErrorCode) + " at " +
                     FormatLocation(program_state.Location) + ".");
  }
  return program_state.ExitCode;
}

}  // namespace vesk
