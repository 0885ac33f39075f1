// Stream links: an inherited, connected descriptor with no protocol
// ("raw:FD"), and the door's own standard input and output ("stdio").
#include <unistd.h>

#include "platform/link_backend.h"

namespace vesk::platform {

namespace {

class StreamLink final : public LinkBackend {
 public:
  StreamLink(int in_fd, int out_fd) : in_(in_fd), out_(out_fd) {}
  ~StreamLink() override { StreamLink::Close(); }

  bool Open() override { return AttachStream(in_, out_); }

  // The descriptor was handed over by whoever started the door: it stays
  // open after deinitialising, for the next initialise or a child program.
  void Close() override {
    if (!is_open()) return;
    LinkBackend::Close();
    DetachStream();
  }

  // The connection is the carrier: lowering DTR ends it, and raising it again
  // cannot bring it back.
  void SetDtr(bool raise) override {
    if (!raise) HangUpStream();
  }

 private:
  int in_;
  int out_;
};

}  // namespace

std::unique_ptr<LinkBackend> MakeStreamLink(int fd) { return std::make_unique<StreamLink>(fd, fd); }

std::unique_ptr<LinkBackend> MakeStdioLink() {
  return std::make_unique<StreamLink>(STDIN_FILENO, STDOUT_FILENO);
}

}  // namespace vesk::platform
