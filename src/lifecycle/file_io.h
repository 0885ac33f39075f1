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

// The lines of a text file's bytes: CR LF, CR or LF ends a line, the byte 1Ah
// ends the text, a line longer than `capacity` is cut there and the rest of it
// skipped. A last line without a line end still counts.
std::vector<std::string> TextLines(std::string_view text, size_t capacity);

}  // namespace vesk
