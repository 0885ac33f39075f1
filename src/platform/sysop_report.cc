/*
 * Failure messages become single lines for standard error, held in memory while a view occupies
 * the terminal. ReportFailure passes its line to WriteStderr, which stores or writes it;
 * FlushDeferredStderr writes what was stored.
 */
#include "platform/sysop_report.h"

#include <unistd.h>

#include <cerrno>

#include "platform/host.h"

namespace vesk::platform {

namespace {

std::string& Deferred() {
  static std::string deferred;
  return deferred;
}

void WriteOut(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(STDERR_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // Other errors drop the rest quietly; a short write goes round again with the remaining bytes.
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void WriteStderr(std::string_view bytes) {
  // A terminal view owns the terminal: keep the lines until it is given back.
  if (!host().view->Headless() && isatty(STDERR_FILENO)) {
    Deferred().append(bytes);
  } else {
    WriteOut(bytes);
  }
}

void FlushDeferredStderr() {
  WriteOut(Deferred());
  // Cleared even when the write failed, so a later flush repeats nothing.
  Deferred().clear();
}

void ReportFailure(std::string_view operation, std::string_view subject, std::string_view reason) {
  std::string line = "vesk: cannot ";
  line.append(operation);
  line += ' ';
  line.append(subject);
  if (!reason.empty()) {
    line += ": ";
    line.append(reason);
  }
  line += '\n';
  WriteStderr(line);
}

}  // namespace vesk::platform
