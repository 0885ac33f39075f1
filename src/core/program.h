// The life of the program: how it ends.
//
// As in the DOS run time the door was written for, there are two ways out: an
// explicit end with an exit code, and a run-time error with its code and the
// place where it was raised. Both unwind to the program's entry point
// (RunProgram, lifecycle/run_program.h), which then runs the installed exit procedure exactly once and
// returns the exit code: the run-time error's code, else the code given. The
// exit procedure may itself end the program early; it is not run again.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>
#include "vesk/door.h"  // EndProgram, RunError, ErrorLocation, the error codes

namespace vesk {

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

// The segment of a location raised in a source file of this base name (no
// directory): its 16-bit FNV-1a hash, folded. where-error finds the file by it.
uint16_t SourceFileSegment(std::string_view base_name);

// Back to the start state (tests).
void ResetProgramState();

}  // namespace vesk
