// A telnet connection that the BBS hands over as an inherited socket
// ("telnet:FD"). libtelnet parses the protocol; the door sees only the
// caller's data bytes, and the caller sees exactly the bytes the door sends.
#include <stddef.h>  // libtelnet.h uses size_t without including it
#include <libtelnet.h>

#include "platform/link_backend.h"

namespace vesk::platform {

namespace {

// What a BBS offers its caller: the door echoes (the caller's client must not
// echo locally), no go-aheads, and 8-bit binary data both ways (code page 437
// art and FFh go through untouched). Anything else the client asks for is
// refused by libtelnet.
const telnet_telopt_t kTelnetOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

class TelnetLink final : public LinkBackend {
 public:
  explicit TelnetLink(int fd) : fd_(fd) {}
  ~TelnetLink() override { TelnetLink::Close(); }

  bool Open() override {
    if (!AttachStream(fd_, fd_)) return false;
    telnet_ = telnet_init(kTelnetOptions, &TelnetLink::Event, 0, this);
    if (telnet_ == nullptr) {
      DetachStream();
      LinkBackend::Close();
      return false;
    }
    after_cr_ = false;
    // Once per connection: opened again after an external program, the
    // options agreed on still hold at the caller's end, and offering them
    // again would only make the client answer (or print) them once more.
    if (!negotiated_) {
      telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
      telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
      telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
      telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
      negotiated_ = true;
    }
    Flush();
    return true;
  }

  void Close() override {
    if (!is_open()) return;
    LinkBackend::Close();
    DetachStream();
    telnet_free(telnet_);
    telnet_ = nullptr;
  }

  void SetDtr(bool raise) override {
    if (!raise) HangUpStream();
  }

 protected:
  // IAC (FFh) in the door's data goes out doubled.
  void Encode(const std::vector<uint8_t>& tx) override {
    telnet_send(telnet_, reinterpret_cast<const char*>(tx.data()), tx.size());
  }

  void Decode(const uint8_t* data, size_t size) override {
    telnet_recv(telnet_, reinterpret_cast<const char*>(data), size);
  }

  bool WireHasProtocol() const override { return true; }

 private:
  static void Event(telnet_t*, telnet_event_t* ev, void* user) {
    auto* self = static_cast<TelnetLink*>(user);
    switch (ev->type) {
      case TELNET_EV_DATA:
        self->Data(reinterpret_cast<const uint8_t*>(ev->data.buffer), ev->data.size);
        break;
      case TELNET_EV_SEND:
        self->AppendWire(reinterpret_cast<const uint8_t*>(ev->data.buffer), ev->data.size);
        break;
      default:  // negotiation, subnegotiation, commands, warnings: not the door's business
        break;
    }
  }

  // The caller's Enter arrives as the NVT line end CR NUL or CR LF (or a bare
  // CR in binary mode); the door expects a single CR. The pair may be split
  // between two reads.
  void Data(const uint8_t* data, size_t size) {
    size_t start = 0;
    for (size_t i = 0; i < size; ++i) {
      uint8_t b = data[i];
      if (after_cr_) {
        after_cr_ = false;
        if (b == 0x00 || b == 0x0A) {
          AppendReceived(data + start, i - start);
          start = i + 1;
          continue;
        }
      }
      if (b == 0x0D) after_cr_ = true;
    }
    AppendReceived(data + start, size - start);
  }

  int fd_;
  telnet_t* telnet_ = nullptr;
  bool after_cr_ = false;
  bool negotiated_ = false;  // the option offers went out on this connection
};

}  // namespace

std::unique_ptr<LinkBackend> MakeTelnetLink(int fd) { return std::make_unique<TelnetLink>(fd); }

}  // namespace vesk::platform
