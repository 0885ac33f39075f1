#include "support/stderr_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace vesk::testing {

// A pipe rather than a file: a test may limit the size of the files this
// process writes, and the capture must not be cut by that limit.
StderrCapture::StderrCapture() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe failed");
  read_end_ = fds[0];
  std::fflush(stderr);
  saved_ = dup(STDERR_FILENO);
  dup2(fds[1], STDERR_FILENO);
  close(fds[1]);
}

StderrCapture::~StderrCapture() {
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
  close(read_end_);
}

std::string StderrCapture::Text() {
  char buf[4096];
  for (;;) {
    ssize_t n = read(read_end_, buf, sizeof buf);
    if (n <= 0) break;
    text_.append(buf, static_cast<size_t>(n));
  }
  return text_;
}

}  // namespace vesk::testing
