// Standard error of this process caught while the object lives, for tests of
// the sysop's lines (up to a pipe's capacity, 64 KB, between two reads).
#pragma once

#include <string>

namespace vesk::testing {

class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // What was written to standard error since the capture began.
  std::string Text();

 private:
  int saved_ = -1;
  int read_end_ = -1;
  std::string text_;
};

}  // namespace vesk::testing
