// File operations of the door whose failure is a run-time error, and text
// files read the way the DOS run time reads them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"

namespace vesk {

// Reads up to n bytes (fewer only at the end of the file) and returns how
// many came; a read error is a run-time error.
size_t ReadOrFail(platform::dos::File& file, void* buffer, size_t n);
// The file's bytes from where it stands, at most `limit` of them.
std::string ReadAllOrFail(platform::dos::File& file, size_t limit);
void CloseOrFail(platform::dos::File& file);

// The sysop's line on standard error for a failed `operation` ("open",
// "read" ...) on `file`: its path and the system's reason.
void ReportFileFailure(std::string_view operation, const platform::dos::File& file);

// The lines of a text file's bytes: CR LF, CR or LF ends a line, the byte 1Ah
// ends the text, a line longer than `capacity` is cut there and the rest of it
// skipped. A last line without a line end still counts.
std::vector<std::string> TextLines(std::string_view text, size_t capacity);

// The same lines read from an open file a block at a time, so a file of any
// size is read whole while only one block and one line are held. A read error
// is a run-time error.
class TextLineReader {
 public:
  TextLineReader(platform::dos::File& file, size_t capacity) : file_(file), capacity_(capacity) {}
  // The next line into *line; false at the end of the text.
  bool Next(std::string* line);

 private:
  bool Fill();

  platform::dos::File& file_;
  size_t capacity_;
  char block_[4096];
  size_t head_ = 0;
  size_t size_ = 0;
  bool ended_ = false;  // end of file or 1Ah seen
};

}  // namespace vesk
