/*
 * Calls work on in-memory queues: Transmit fills `output`, which a wait moves to `delivered`, and
 * Receive drains `incoming`. Driver calls log their port first; those that change the line also
 * add a timed event through Record. Status works out its bits from the queues afresh at each call.
 */
#include "platform/sim_fossil.h"

namespace vesk::platform {

void SimFossil::Record(Op op, uint16_t port) {
  events.push_back({op, port, clock_ != nullptr ? clock_->MonotonicMs() : 0});
}

std::vector<SimFossil::Event> SimFossil::EventsOf(Op op) const {
  std::vector<Event> out;
  for (const Event& e : events) {
    if (e.op == op) out.push_back(e);
  }
  return out;
}

uint16_t SimFossil::Initialize(uint16_t port) {
  ports.push_back(port);
  Record(Op::kInitialize, port);
  return init_result;
}

void SimFossil::Deinitialize(uint16_t port) {
  ports.push_back(port);
  Record(Op::kDeinitialize, port);
}

uint16_t SimFossil::Status(uint16_t port) {
  ports.push_back(port);
  ++status_calls;
  uint16_t s = 0x0008 | 0x2000;
  if (carrier) s |= kStatusCarrier;
  if (!incoming.empty()) s |= kStatusDataWaiting;
  if (output.empty()) s |= kStatusOutputEmpty;
  return s;
}

void SimFossil::Transmit(uint16_t port, uint8_t ch) {
  ports.push_back(port);
  ++transmit_calls;
  sent.push_back(static_cast<char>(ch));
  output.push_back(static_cast<char>(ch));
}

uint8_t SimFossil::Receive(uint16_t port) {
  ports.push_back(port);
  // 0 is also what a scripted NUL byte gives; only the data-waiting bit of Status tells them
  // apart.
  if (incoming.empty()) return 0;
  uint8_t ch = incoming.front();
  incoming.pop_front();
  return ch;
}

void SimFossil::PurgeOutput(uint16_t port) {
  ports.push_back(port);
  Record(Op::kPurge, port);
  output.clear();
}

void SimFossil::SetBreak(uint16_t port, bool on) {
  ports.push_back(port);
  Record(on ? Op::kBreakOn : Op::kBreakOff, port);
}

void SimFossil::SetDtr(uint16_t port, bool raise) {
  ports.push_back(port);
  Record(raise ? Op::kDtrRaise : Op::kDtrLower, port);
}

void SimFossil::WaitForChange(uint16_t port, int) {
  ports.push_back(port);
  ++waits;
  // The hook replaces the delivery below: unless it empties `output` itself, Status goes on
  // reporting unsent bytes. The timeout is ignored, and no time passes here by itself.
  if (on_wait) {
    on_wait(*this);
    return;
  }
  delivered += output;
  output.clear();
}

}  // namespace vesk::platform
