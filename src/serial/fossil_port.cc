#include "serial/fossil_port.h"

#include <algorithm>

#include "core/door_state.h"
#include "platform/host.h"
#include "serial/caller_charset.h"

namespace vesk {

namespace {

// How long DrainOutput lets the driver wait between two status reads; the
// driver returns earlier as soon as anything on the line changes.
constexpr int kDrainWaitMs = 50;

uint16_t Port() { return Serial().PortNumber; }

// A block for a caller who speaks UTF-8, converted a piece at a time into a
// buffer on the stack: no allocation, one driver call per piece. Out of
// line: the buffer's frame and the conversion stay off the plain path,
// which sends every output request.
[[gnu::noinline]] void SendConverted(const uint8_t* bytes, size_t size) {
  constexpr size_t kPiece = 2048;
  uint8_t out[kUtf8Expansion * kPiece + 1];
  for (size_t at = 0; at < size; at += kPiece) {
    const size_t n = std::min(kPiece, size - at);
    const size_t encoded = EncodeForCaller(bytes + at, n, out);
    platform::fossil().TransmitBlock(Port(), out, encoded);
  }
}

}  // namespace

void SelectPort(uint16_t port) {
  SerialState& serial_state = Serial();
  serial_state.PortNumber = port;
  serial_state.StatusHeld = false;
}

void SetSendHook(SendHookFn hook) { Serial().SendHook = hook; }

void SetBreakOnPurge(bool send_break) { Serial().BreakOnPurge = send_break; }

bool InitFossil() {
  SerialState& serial_state = Serial();
  serial_state.StatusHeld = false;
  if (Port() == kNoPort) return true;
  if (platform::fossil().Initialize(Port()) != platform::kFossilSignature) return false;
  serial_state.CarrierOverride = false;
  return true;
}

void CloseFossil() {
  SerialState& serial_state = Serial();
  serial_state.StatusHeld = false;
  if (Port() == kNoPort) return;
  platform::fossil().Deinitialize(Port());
}

uint16_t SerialStatus() {
  SerialState& serial_state = Serial();
  if (Port() == kNoPort) return 0;
  const uint16_t status = platform::fossil().Status(Port());
  serial_state.HeldStatus = status;
  serial_state.StatusHeld = true;
  return status;
}

void SendChar(uint8_t ch) {
  SerialState& serial_state = Serial();
  const DoorState& door = Door();
  if (door.RemoteMuted) return;
  if (serial_state.SendHook != nullptr) serial_state.SendHook(ch);
  if ((SerialStatus() & platform::kStatusCarrier) == 0) return;
  if (door.LocalOnly) return;
  if (Port() == kNoPort) return;
  if (CallerSpeaksUtf8()) {
    uint8_t out[kUtf8Expansion + 1];
    const size_t n = EncodeForCaller(&ch, 1, out);
    platform::fossil().TransmitBlock(Port(), out, n);
    return;
  }
  platform::fossil().Transmit(Port(), ch);
}

void SendString(std::string_view s) {
  SerialState& serial_state = Serial();
  const DoorState& door_state = Door();
  const DoorState& door = door_state;
  if (s.empty() || door.RemoteMuted) return;
  if (serial_state.SendHook != nullptr) {
    // The hook sees every character before its carrier test.
    for (char c : s) SendChar(static_cast<uint8_t>(c));
    return;
  }
  // Without a hook nothing per character can differ from SendChar: a local
  // call sends nothing, and otherwise the driver takes the block with the
  // same carrier test per byte.
  if (door.LocalOnly || Port() == kNoPort) return;
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  if (CallerSpeaksUtf8()) {
    SendConverted(bytes, s.size());
    return;
  }
  platform::fossil().TransmitBlock(Port(), bytes, s.size());
}

uint8_t ReceiveChar() {
  SerialState& serial_state = Serial();
  serial_state.StatusHeld = false;
  if (Port() == kNoPort) return 0;
  return platform::fossil().Receive(Port());
}

bool DataWaiting() {
  const DoorState& door_state = Door();
  if (Port() == kNoPort || door_state.RemoteMuted) return false;
  return (SerialStatus() & platform::kStatusDataWaiting) != 0;
}

bool DataWaitingHeld() {
  SerialState& serial_state = Serial();
  const DoorState& door_state = Door();
  if (!serial_state.StatusHeld) return DataWaiting();
  if (Port() == kNoPort || door_state.RemoteMuted) return false;
  return (serial_state.HeldStatus & platform::kStatusDataWaiting) != 0;
}

void ReleaseHeldStatus() { Serial().StatusHeld = false; }

bool CarrierPresent() {
  SerialState& serial_state = Serial();
  if (Port() == kNoPort) return serial_state.CarrierOverride;
  // The key poll's one status read: in place, from the word the driver keeps
  // current in its memory, while that word may be used as it is.
  platform::KeptStatus* kept = platform::fossil().KeptStatusOf(Port());
  const uint16_t status = kept != nullptr && kept->Usable() ? kept->word : platform::fossil().Status(Port());
  serial_state.HeldStatus = status;
  serial_state.StatusHeld = true;
  return (status & platform::kStatusCarrier) != 0 || serial_state.CarrierOverride;
}

void DrainOutput() {
  if (Port() == kNoPort) return;
  constexpr uint16_t kMask = platform::kStatusOutputEmpty | platform::kStatusCarrier;
  while ((SerialStatus() & kMask) == platform::kStatusCarrier) {
    platform::fossil().WaitForChange(Port(), kDrainWaitMs);
  }
}

void PurgeOutput() {
  SerialState& serial_state = Serial();
  if (Port() == kNoPort) return;
  platform::fossil().PurgeOutput(Port());
  if (serial_state.BreakOnPurge) {
    platform::fossil().SetBreak(Port(), true);
    platform::Delay(250);
    platform::fossil().SetBreak(Port(), false);
    platform::Delay(250);
  }
}

void SetDtr(bool raise) {
  if (Port() == kNoPort) return;
  platform::fossil().SetDtr(Port(), raise);
}

}  // namespace vesk
