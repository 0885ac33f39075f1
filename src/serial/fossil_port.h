// The door's layer over the FOSSIL driver: the selected port, opening and
// closing it, sending, receiving, carrier, draining, purging and DTR. Port 255
// stands for no port: in a local call every operation here does nothing.
#pragma once

#include <cstdint>
#include <string_view>

namespace vesk {

inline constexpr uint16_t kNoPort = 255;

using SendHookFn = void (*)(uint8_t ch);

struct SerialState {
  uint16_t PortNumber = kNoPort;
  bool CarrierOverride = false;
  SendHookFn SendHook = nullptr;

  bool operator==(const SerialState&) const = default;
};

SerialState& Serial();

void SelectPort(uint16_t port);
void InitFossil();
void OpenCallerPort();
void CloseFossil();
uint16_t SerialStatus();
void SendChar(uint8_t ch);
void SendString(std::string_view s);
uint8_t ReceiveChar();
bool DataWaiting();
bool CarrierPresent();
void DrainOutput();
void PurgeOutput();
void SetDtr(bool raise);

}  // namespace vesk
