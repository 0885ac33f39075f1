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
  bool BreakOnPurge = false;  // the modem wants a break after purged output
  // The status word SerialStatus read last, while it still stands for the
  // port: a key poll reads the driver's status once, for the carrier check,
  // and its look for a received byte uses the same word (DataWaitingHeld).
  // Let go by anything that takes a byte or changes the port.
  uint16_t HeldStatus = 0;
  bool StatusHeld = false;

  bool operator==(const SerialState&) const = default;
};

SerialState& Serial();

void SelectPort(uint16_t port);
// A hook that sees every character sent to the caller (null: none).
void SetSendHook(SendHookFn hook);
// Whether PurgeOutput sends a break (250 ms) after dropping the output.
void SetBreakOnPurge(bool send_break);
// Initialises the driver on the selected port; false when the driver refuses
// it. With no port there is nothing to initialise (true).
bool InitFossil();
void CloseFossil();
uint16_t SerialStatus();
void SendChar(uint8_t ch);
void SendString(std::string_view s);
uint8_t ReceiveChar();
bool DataWaiting();
// DataWaiting from the status word SerialStatus read last, when one is held
// (ReleaseHeldStatus lets it go); otherwise DataWaiting itself. A byte that
// arrived since is seen at the next poll; a byte taken since is never taken
// for one still waiting.
bool DataWaitingHeld();
void ReleaseHeldStatus();
bool CarrierPresent();
void DrainOutput();
void PurgeOutput();
void SetDtr(bool raise);

}  // namespace vesk
