// What the output path's way out (output/sink.h) keeps of the caller's
// terminal: the attribute it is taken to show. Its own module, below the
// local screen, which reads and sets it when a sequence changes both.
#pragma once

#include <cstdint>

namespace vesk {

class SinkState {
 public:
  uint8_t RemoteAttribute() const { return remote_attribute_; }
  void SetRemoteAttribute(uint8_t attribute) { remote_attribute_ = attribute; }

  bool operator==(const SinkState&) const = default;

 private:
  uint8_t remote_attribute_ = 0x07;  // bits as the local attribute's
};

SinkState& Sink();

// The attribute the caller's terminal is taken to show.
inline uint8_t RemoteAttribute() { return Sink().RemoteAttribute(); }
// Takes the caller's terminal to show `attribute` now (after codes that set
// it some other way, or a restored screen).
inline void SetRemoteAttribute(uint8_t attribute) { Sink().SetRemoteAttribute(attribute); }

}  // namespace vesk
