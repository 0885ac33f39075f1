// Fuzz target for the whole output path: bytes in, both screens out.
//
// The first input byte picks the caller's emulation, the status line and the
// inline-code switches; the second how the rest is cut into write requests.
// Every write goes through DoorWrite: AVATAR filter, inline codes, the
// caller's line and the local renderer, with screen control, key input and
// display files behind them. After each input the renderer's invariants are
// checked: the cursor inside a valid window, the collected codes within
// their capacities.
//
// The expander runs untrusted (another caller's text): a display-file code
// could otherwise name /dev/zero and the fuzzer would only measure that.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bbs/bbs_config.h"
#include "bbs/drop_files.h"
#include "console/key_input.h"
#include "core/door_state.h"
#include "core/program.h"
#include "fuzz/output_harness.h"
#include "lifecycle/run_program.h"
#include "output/local_screen.h"
#include "output/renderer.h"
#include "output/screen_control.h"
#include "output/sink.h"
#include "output/std_channels.h"
#include "output/text_channel.h"
#include "platform/fossil.h"
#include "serial/fossil_port.h"
#include "session/file_display.h"
#include "session/inline_codes.h"
#include "support/fresh_door.h"
#include "support/sim_host.h"

namespace {

using namespace vesk;

class LineFossil final : public platform::FossilDriver {
 public:
  uint16_t Initialize(uint16_t) override { return platform::kFossilSignature; }
  void Deinitialize(uint16_t) override {}
  uint16_t Status(uint16_t) override { return platform::kStatusCarrier | platform::kStatusOutputEmpty; }
  void Transmit(uint16_t, uint8_t) override { ++sent; }
  uint8_t Receive(uint16_t) override { return 0; }
  void PurgeOutput(uint16_t) override {}
  void SetBreak(uint16_t, bool) override {}
  void SetDtr(uint16_t, bool) override {}
  size_t sent = 0;
};

testing::SimHost* sim = nullptr;
LineFossil* line = nullptr;
const uint8_t* input = nullptr;
size_t input_size = 0;

void Check(bool ok) {
  if (!ok) abort();
}

void Body() {
  const uint8_t flags = input[0];
  const uint8_t cut = input[1];
  Door().AnsiEnabled = flags & 1;
  Door().AvatarEnabled = flags & 2;
  if (flags & 4) {
    ExitInfo().SetStatusLinePage(static_cast<uint8_t>(1 + (flags >> 5)));
    sim->console.SetWindow(1, 1, 80, 23);
  }
  InlineCodes().ControlCodesEnabled = !(flags & 8);
  InlineCodes().BacktickCodesEnabled = !(flags & 16);
  Config().SetTextRunCodes(flags & 0x80);
  fuzz::WriteInPieces(std::string_view(reinterpret_cast<const char*>(input + 2), input_size - 2), cut);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 8192) return 0;
  if (sim == nullptr) {
    sim = new testing::SimHost;
    line = new LineFossil;
    sim->fossil = line;
    // A code that waits for Enter gets it at the next wait.
    sim->waiter.on_wait = [] { sim->keyboard.Type("\r"); };
  }
  sim->Install();
  sim->console.Reset();
  sim->keyboard.keys.clear();
  ResetProgramState();
  Renderer() = {};
  InlineCodes() = {};
  InlineCodes().Untrusted = true;
  StartUntrustedRepeatBudget();
  Sink() = {};
  Screen() = {};
  FileDisplay() = {};
  KeyInput() = {};
  TextChannel() = {};
  Door() = {};
  Door().DoorOpen = true;
  Serial() = {};
  Serial().PortNumber = 0;
  testing::SetUpCaller("Fuzz Caller", 600);
  Config().Clear();
  InstallDoorChannels();

  input = data;
  input_size = size;
  RunProgram(Body);
  RestoreConsoleChannels();

  const platform::LocalConsole& con = sim->console;
  Check(con.WindowLeft() >= 1 && con.WindowLeft() <= con.WindowRight() && con.WindowRight() <= 80);
  Check(con.WindowTop() >= 1 && con.WindowTop() <= con.WindowBottom() && con.WindowBottom() <= 25);
  Check(con.CursorX0() + 1 >= con.WindowLeft() && con.CursorX0() + 1 <= con.WindowRight());
  Check(con.CursorY0() + 1 >= con.WindowTop() && con.CursorY0() + 1 <= con.WindowBottom());
  Check(Renderer().PendingLength() < kAvatarSequenceCapacity);
  Check(Screen().AnsiParser().ParamIndex <= kAnsiParamCount + 1);
  Check(Renderer().PatternDepth() == 0);
  Check(InlineCodes().PendingLength <= kPendingBacktickCapacity);
  return 0;
}
