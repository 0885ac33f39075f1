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

class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;
  // Runs the program at host path `path` with `args` after its own name and
  // returns once it has ended. False, with the system's reason in *reason,
  // when it could not be started.
  virtual bool Run(const std::string& path, const std::vector<std::string>& args, std::string* reason) = 0;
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
};

}  // namespace vesk::platform
