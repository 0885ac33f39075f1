// Running another program while the door waits for it: the sysop's shell,
// the sysop's key commands and the run codes of displayed text.
//
// The program is started directly (posix_spawn), never through a shell, with
// the arguments it is given; the door then blocks in waitpid until it ends,
// so a waiting door costs no CPU. The sysop's terminal is handed over in the
// mode it was found in and taken back afterwards; the caller's link is
// inherited as it stands.
#pragma once

#include <string>
#include <vector>

namespace vesk::platform {

// What running a program asks of the host around it: the door's output so
// far comes before the program's, and the sysop's terminal is the program's
// while it runs.
class TerminalHandover {
 public:
  virtual ~TerminalHandover() = default;
  // Shows the sysop what the door wrote and hands its output on to the
  // caller, then hands the terminal over (the view steps aside): the
  // terminal's descriptor for the program's standard streams, or -1 when the
  // local screen is on none (the program then has the door's own).
  virtual int HandOver() = 0;
  // Takes the terminal back once the program has ended: the next showing
  // redraws the whole screen.
  virtual void TakeBack() = 0;
};

class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;
  // Runs the program at host path `path` with `args` after its own name and
  // returns once it has ended. False, with the system's reason in *reason,
  // when it could not be started.
  virtual bool Run(const std::string& path, const std::vector<std::string>& args, std::string* reason) = 0;
  // What the runner asks of the host around a program: the host it is
  // installed in hands it its own (null: nothing is shown or handed over).
  virtual void SetTerminalHandover(TerminalHandover* /*handover*/) {}
};

// The real runner. While the program runs:
// - its standard streams are the sysop's terminal when the door shows its
//   screen there (the terminal view steps aside first and redraws the whole
//   screen after), else the door's own;
// - the door ignores SIGINT and SIGQUIT, which belong to the program then
//   (Ctrl-C in the sysop's shell must not end the door);
// - a SIGHUP or SIGTERM to the door interrupts the wait only: a SIGHUP is
//   passed on to the program, and the door waits on until it has ended (the
//   door itself then ends as on a lost carrier, see signals.h).
class SpawnRunner final : public ProgramRunner {
 public:
  bool Run(const std::string& path, const std::vector<std::string>& args, std::string* reason) override;
  void SetTerminalHandover(TerminalHandover* handover) override { handover_ = handover; }

 private:
  TerminalHandover* handover_ = nullptr;
};

}  // namespace vesk::platform
