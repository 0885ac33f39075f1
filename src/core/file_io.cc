/*
 * Turns failed reads and closes into a report for the sysop followed by RunError, which throws, so
 * callers carry on only after success. Text is split into lines either from bytes in memory or
 * block by block from an open file, and both file readers get their bytes through ReadOrFail.
 */
#include "core/file_io.h"

#include "core/program.h"
#include "platform/sysop_report.h"

namespace vesk {

namespace dos = platform::dos;

size_t ReadOrFail(dos::File& file, void* buffer, size_t n) {
  size_t got = 0;
  if (int rc = file.Read(buffer, n, &got); rc != dos::kOk) {
    ReportFileFailure("read", file);
    RunError(rc);
  }
  return got;
}

void ReportFileFailure(std::string_view operation, const dos::File& file) {
  platform::ReportFailure(operation, file.ForSysop(), file.Reason());
}

std::string ReadAllOrFail(dos::File& file, size_t limit) {
  std::string text;
  char block[4096];
  while (text.size() < limit) {
    // With a limit of 5000 this asks for 4096 bytes, then 904; a short read ends the loop early.
    size_t want = limit - text.size() < sizeof block ? limit - text.size() : sizeof block;
    size_t got = ReadOrFail(file, block, want);
    text.append(block, got);
    if (got < want) break;
  }
  return text;
}

void CloseOrFail(dos::File& file) {
  if (int rc = file.Close(); rc != dos::kOk) {
    ReportFileFailure("close", file);
    RunError(rc);
  }
}

std::vector<std::string> TextLines(std::string_view text, size_t capacity) {
  std::vector<std::string> lines;
  if (size_t eof = text.find('\x1A'); eof != std::string_view::npos) text = text.substr(0, eof);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    // Only the copy is cut to capacity; pos still moves to the real line end, so the excess never
    // becomes another line.
    lines.emplace_back(text.substr(pos, end - pos < capacity ? end - pos : capacity));
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
  }
  return lines;
}

// True guarantees that block_[head_] is readable. A new block is read only once the old one is
// used up, so a CR and its LF may lie in different blocks.
bool TextLineReader::Fill() {
  if (ended_) return false;
  if (head_ < size_) return true;
  head_ = 0;
  size_ = ReadOrFail(file_, block_, sizeof block_);
  if (size_ == 0) ended_ = true;
  return size_ > 0;
}

bool TextLineReader::Next(std::string* line) {
  line->clear();
  // A 1Ah at the start of a line yields no line, while one after text ends that line and the next
  // call returns false.
  if (!Fill() || block_[head_] == '\x1A') {
    ended_ = true;
    return false;
  }
  // The line's bytes up to its end (CR, LF, 1Ah or the end of the file); past
  // the capacity they are skipped.
  for (;;) {
    if (!Fill()) return true;
    const char c = block_[head_];
    if (c == '\x1A') {
      ended_ = true;
      return true;
    }
    if (c == '\r' || c == '\n') break;
    if (line->size() < capacity_) line->push_back(c);
    ++head_;
  }
  // CR LF, CR or LF: a CR takes one LF right behind it along.
  if (block_[head_++] == '\r' && Fill() && block_[head_] == '\n') ++head_;
  return true;
}

}  // namespace vesk
