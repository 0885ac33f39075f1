#include "platform/programs.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/signals.h"

extern char** environ;

namespace vesk::platform {

namespace {

// Signals the door handles or ignores that the program must get with their
// default actions (an ignored signal would stay ignored across exec).
constexpr int kDefaultForProgram[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE, SIGXFSZ, SIGTTOU, SIGTTIN, SIGTSTP};

// A shell with job control makes itself the terminal's foreground process
// group; one that ends without giving it back would leave the door in the
// background, stopped by its next terminal write. So the door takes it back
// (with SIGTTOU blocked, as a background group must to do so).
void ReclaimForeground(int tty) {
  if (tty < 0) return;
  pid_t group = getpgrp();
  if (tcgetpgrp(tty) == group) return;
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  sigprocmask(SIG_BLOCK, &block, &old);
  tcsetpgrp(tty, group);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

bool SpawnRunner::Run(const std::string& path, const std::vector<std::string>& args, std::string* reason) {
  // Checked first, so that a program that is not there leaves the sysop's
  // screen as it is.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    *reason = std::strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    *reason = std::strerror(EISDIR);
    return false;
  }
  if (access(path.c_str(), X_OK) != 0) {
    *reason = std::strerror(errno);
    return false;
  }

  // The door's output so far comes before the program's.
  const int tty = handover_ != nullptr ? handover_->HandOver() : -1;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (tty >= 0) {
    for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_adddup2(&actions, tty, fd);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  for (int sig : kDefaultForProgram) sigaddset(&defaults, sig);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  struct sigaction ignore {}, old_int {}, old_quit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // A hang-up or termination signal is held from before the program starts
  // until the wait for it, which lets them in atomically: one that comes
  // while the program is being started is still passed on, instead of being
  // taken before the wait and leaving the door waiting for a program that
  // never heard of it.
  sigset_t held, outside;
  sigemptyset(&held);
  sigaddset(&held, SIGHUP);
  sigaddset(&held, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &held, &outside);
  sigset_t waiting = outside;
  sigdelset(&waiting, SIGHUP);
  sigdelset(&waiting, SIGTERM);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);

  if (rc == 0) {
    // Readable when the program has ended; -1 on a kernel without pidfds,
    // where the signals are let in just before each waitpid instead.
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    bool passed_on = false;
    for (;;) {
      if (HangupSignalNumber() == SIGHUP && !passed_on) {
        kill(pid, SIGHUP);
        passed_on = true;
      }
      if (ended >= 0) {
        // Blocks: no CPU while the program runs.
        pollfd p{ended, POLLIN, 0};
        if (ppoll(&p, 1, nullptr, &waiting) < 0 && errno == EINTR) continue;
      } else {
        pthread_sigmask(SIG_SETMASK, &outside, nullptr);
      }
      int status = 0;
      pid_t r = waitpid(pid, &status, 0);
      if (r == pid || (r < 0 && errno != EINTR)) break;
      // Interrupted by a hang-up or termination signal (nothing else is
      // handled while the door waits here): passed on at the loop's top.
    }
    if (ended >= 0) close(ended);
  }
  pthread_sigmask(SIG_SETMASK, &outside, nullptr);

  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  ReclaimForeground(tty);
  if (handover_ != nullptr) handover_->TakeBack();
  if (rc != 0) {
    *reason = std::strerror(rc);
    return false;
  }
  return true;
}

}  // namespace vesk::platform
