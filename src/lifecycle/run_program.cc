/*
 * Turns the end of the body, a plain return or a thrown ProgramEnd, into an exit code, storing it
 * in the shared ProgramState first so that the exit procedure can already read it there.
 */
#include "lifecycle/run_program.h"

#include <string>

#include "core/program.h"
#include "output/std_channels.h"

namespace vesk {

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
    // A plain return counts as exit code 0 and overwrites what an earlier run left.
    Record(ProgramEnd{});
  } catch (const ProgramEnd& end) {
    Record(end);
  }
  if (!program_state.Ending) {
    // Set before the call and kept until ResetProgramState, so a nested or later RunProgram skips
    // the procedure.
    program_state.Ending = true;
    if (ExitProcedure procedure = program_state.Procedure; procedure != nullptr) {
      // After run-time error 201, EndProgram(0) in here leaves 201 standing, while RunError(103)
      // replaces it.
      try {
        procedure();
      } catch (const ProgramEnd& end) {
        // The exit procedure ended the program early: its code stands, unless
        // a run-time error was already on its way out.
        if (program_state.ErrorCode == 0 || end.ErrorCode != 0) Record(end);
      }
    }
  }
  // Tested only now, so the message names the error that finally stands.
  if (program_state.ErrorCode > 0 && program_state.HasLocation) {
    ConsoleWriteLine("Runtime error " + std::to_string(program_state.ErrorCode) + " at " +
                     FormatLocation(program_state.Location) + ".");
  }
  return program_state.ExitCode;
}

}  // namespace vesk
