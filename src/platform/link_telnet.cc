// A telnet connection that the BBS hands over as an inherited socket
// ("telnet:FD"). libtelnet parses the protocol; the door sees only the
// caller's data bytes, and the caller sees exactly the bytes the door sends.
#include <stddef.h>  // libtelnet.h uses size_t without including it
#include <libtelnet.h>

#include <cstring>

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
    if (std::string unfit = UnfitLinkDescriptor(fd_, false); !unfit.empty()) {
      set_open_error(std::move(unfit));
      return false;
    }
    if (!AttachStream(fd_, fd_)) return false;
    telnet_ = telnet_init(kTelnetOptions, &TelnetLink::Event, 0, this);
    if (telnet_ == nullptr) {
      DetachStream();
      LinkBackend::Close();
      return false;
    }
    after_cr_ = false;
    scan_ = Scan::kData;
    sub_length_ = 0;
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
  // IAC (FFh) in the door's data goes out doubled. This is all libtelnet's
  // telnet_send does for a link without compression (the door never starts
  // it), but it looks at every byte; here runs between two IACs go whole.
  void Encode(const ByteBuffer& tx) override {
    static constexpr uint8_t kIac = 0xFF;
    const uint8_t* p = tx.data();
    const uint8_t* end = p + tx.size();
    while (p < end) {
      const void* hit = std::memchr(p, kIac, static_cast<size_t>(end - p));
      const uint8_t* stop = hit == nullptr ? end : static_cast<const uint8_t*>(hit) + 1;
      AppendWire(p, static_cast<size_t>(stop - p));
      if (hit != nullptr) AppendWire(&kIac, 1);
      p = stop;
    }
  }

  // libtelnet collects a subnegotiation's body in a buffer of at most 16 KB;
  // when a peer sends more, it gives up and parses the rest as data, and the
  // body would reach the door as the caller's keys (a CR in it choosing for
  // the caller). So the bytes are scanned here first: a subnegotiation that
  // grows past kMaxSubnegotiation, or holds a command other than IAC IAC, is
  // ended for libtelnet (it gets the IAC SE and drops what it holds) and the
  // rest of it, up to its own IAC SE, is discarded.
  void Decode(const uint8_t* data, size_t size) override {
    size_t start = 0;  // the first byte not yet handed to libtelnet or dropped
    // One more byte of the body; past the limit libtelnet gets IAC SE after
    // the bytes before `end`, and what follows is discarded.
    auto body_byte = [&](size_t end) {
      if (++sub_length_ <= kMaxSubnegotiation) return;
      Feed(data + start, end - start);
      static constexpr char kEnd[] = {static_cast<char>(TELNET_IAC), static_cast<char>(TELNET_SE)};
      telnet_recv(telnet_, kEnd, sizeof kEnd);
      scan_ = Scan::kDiscard;
      start = end;
    };
    for (size_t i = 0; i < size; ++i) {
      const uint8_t b = data[i];
      switch (scan_) {
        case Scan::kData:
          if (b == TELNET_IAC) scan_ = Scan::kIac;
          break;
        case Scan::kIac:
          AfterIac(b);
          break;
        case Scan::kOption:
          scan_ = Scan::kData;
          break;
        case Scan::kSubOption:
          sub_length_ = 0;
          scan_ = Scan::kSub;
          if (b == TELNET_TELOPT_COMPRESS2) {
            // A client's IAC SB COMPRESS2 IAC SE would make libtelnet inflate
            // everything after it (the door never offered compression): the
            // caller's keys would be lost as a broken stream, or be whatever
            // the client compressed. libtelnet gets an option it only reports.
            Feed(data + start, i - start);
            static constexpr char kInert = static_cast<char>(TELNET_TELOPT_SGA);
            telnet_recv(telnet_, &kInert, 1);
            start = i + 1;
          }
          break;
        case Scan::kSub:
          if (b == TELNET_IAC) {
            scan_ = Scan::kSubIac;
          } else {
            body_byte(i);
            if (scan_ == Scan::kDiscard) start = i + 1;
          }
          break;
        case Scan::kSubIac:
          if (b == TELNET_IAC) {  // an escaped FFh of the body
            scan_ = Scan::kSub;
            body_byte(i + 1);
          } else if (b == TELNET_SE) {
            scan_ = Scan::kData;
          } else {
            // A command inside the body breaks the protocol; libtelnet would
            // end the subnegotiation there and take what follows as data. It
            // gets the SE that ends it instead, and the rest is discarded.
            Feed(data + start, i - start);
            static constexpr char kSe = static_cast<char>(TELNET_SE);
            telnet_recv(telnet_, &kSe, 1);
            scan_ = Scan::kDiscard;
            start = i + 1;
          }
          break;
        case Scan::kDiscard:
          if (b == TELNET_IAC) scan_ = Scan::kDiscardIac;
          start = i + 1;
          break;
        case Scan::kDiscardIac:
          // Only IAC SE ends what is discarded; IAC IAC is a byte of it.
          scan_ = b == TELNET_SE ? Scan::kData : Scan::kDiscard;
          start = i + 1;
          break;
      }
    }
    Feed(data + start, size - start);
  }

  // The command byte after IAC.
  void AfterIac(uint8_t b) {
    if (b == TELNET_SB) {
      scan_ = Scan::kSubOption;
    } else if (b >= TELNET_WILL && b <= TELNET_DONT) {
      scan_ = Scan::kOption;
    } else {
      scan_ = Scan::kData;
    }
  }

  bool WireHasProtocol() const override { return true; }

  // Only a block with an FFh in it needs the copy pass that doubles it.
  bool NeedsEncoding(const ByteBuffer& tx) const override {
    return std::memchr(tx.data(), 0xFF, tx.size()) != nullptr;
  }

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

  void Feed(const uint8_t* data, size_t size) {
    if (size > 0) telnet_recv(telnet_, reinterpret_cast<const char*>(data), size);
  }

  // Where the scan of the peer's bytes stands in the telnet protocol.
  enum class Scan {
    kData,        // data bytes
    kIac,         // after IAC
    kOption,      // after IAC WILL/WONT/DO/DONT: the option byte
    kSubOption,   // after IAC SB: the option byte
    kSub,         // a subnegotiation's body
    kSubIac,      // after IAC inside the body
    kDiscard,     // the rest of an overlong body, not handed on
    kDiscardIac,  // after IAC in what is discarded
  };
  // Well below libtelnet's own limit; no option the door takes part in sends
  // a body of more than a few bytes.
  static constexpr size_t kMaxSubnegotiation = 4096;

  int fd_;
  telnet_t* telnet_ = nullptr;
  bool after_cr_ = false;
  Scan scan_ = Scan::kData;
  size_t sub_length_ = 0;
  bool negotiated_ = false;  // the option offers went out on this connection
};

}  // namespace

std::unique_ptr<LinkBackend> MakeTelnetLink(int fd) { return std::make_unique<TelnetLink>(fd); }

}  // namespace vesk::platform
