// The life of the program: how it ends.
//
// As in the DOS run time the door was written for, there are two ways out: an
// explicit end with an exit code, and a run-time error with its code and the
// place where it was raised. Both unwind to the program's entry point
// (RunProgram), which then runs the installed exit procedure exactly once and
// returns the exit code: the run-time error's code, else the code given. The
// exit procedure may itself end the program early; it is not run again.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

namespace vesk {

// Where a run-time error was raised, shown as SSSS:OOOO: the segment is a
// 16-bit id of the source file (see ErrorLocationOf), the offset its line.
struct ErrorLocation {
  uint16_t Segment = 0;
  uint16_t Offset = 0;

  bool operator==(const ErrorLocation&) const = default;
};

// Run-time error codes of the door's own operations besides DOS error codes.
inline constexpr int kErrorReadPastEnd = 100;   // a record read came short
inline constexpr int kErrorDiskWrite = 101;     // a write did not write all its bytes
inline constexpr int kErrorFileNotOpen = 103;
inline constexpr int kErrorInvalidNumber = 106; // text read as a number is not one
inline constexpr int kErrorRangeCheck = 201;
inline constexpr int kErrorCallerError = 255;

// The thrown object that carries the end of the program to RunProgram. Code
// that must clean up on the way out uses destructors; nothing catches this
// but the entry point (and the exit handler around steps that must not stop it).
struct ProgramEnd {
  int ExitCode = 0;
  int ErrorCode = 0;       // > 0 for a run-time error
  bool HasLocation = false;
  ErrorLocation Location;
};

using ExitProcedure = void (*)();

struct ProgramState {
  ExitProcedure Procedure = nullptr;  // run once at the end
  ExitProcedure PreviousProcedure = nullptr;  // remembered, never called
  bool Ending = false;       // the exit procedure is running or has run
  int ExitCode = 0;
  int ErrorCode = 0;
  bool HasLocation = false;
  ErrorLocation Location;

  bool operator==(const ProgramState&) const = default;
};

ProgramState& Program();

// Installs the exit procedure, remembering the one before it.
void SetExitProcedure(ExitProcedure procedure);

// Ends the program with an exit code.
[[noreturn]] void EndProgram(int exit_code);

// Ends the program with a run-time error raised here.
[[noreturn]] void RunError(int code, std::source_location where = std::source_location::current());

// The location a run-time error raised at `where` reports.
ErrorLocation ErrorLocationOf(const std::source_location& where);

// The segment of a location raised in a source file of this base name (no
// directory): its 16-bit FNV-1a hash, folded. where-error finds the file by it.
uint16_t SourceFileSegment(std::string_view base_name);

// "SSSS:OOOO": four hex digits, a colon, four hex digits.
std::string FormatLocation(ErrorLocation location);

// Runs the program body, then the exit procedure once at whatever end, and
// returns the exit code. After a run-time error it writes
// "Runtime error N at SSSS:OOOO." to the console channel.
int RunProgram(void (*body)());

// Back to the start state (tests).
void ResetProgramState();

}  // namespace vesk
