// vesk-keys: shows a known screen on the sysop's terminal through the door's
// local console and prints the PC key codes it receives, for trying out a
// terminal and for the terminal tests.
//
// Row 20 lists the last ten keys received (an extended key as "00 3B"), row 21 counts
// them and repeats the last one. "q" ends the program orderly, "!" aborts it
// (to see the terminal given back after a crash), "x" calls exit() without
// restoring the view first (exit code 5). It also ends by itself
// after the number of seconds given as its argument (default 60).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "platform/host.h"
#include "platform/real_host.h"
#include "platform/video.h"
#include "tool_args.h"

namespace {

using namespace vesk::platform;

std::string Hex(uint8_t b) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", b);
  return text;
}

void WriteAt(LocalConsole& c, int column, int row, uint8_t attr, const std::string& text) {
  c.GotoXY(column, row);
  c.Write(text.data(), text.size(), attr);
}

void DrawKnownScreen(LocalConsole& c) {
  c.ClearWindow(0x07);
  // A double box in yellow on blue with CP437 graphics inside.
  WriteAt(c, 3, 2, 0x1E, "\xC9" + std::string(30, '\xCD') + "\xBB");
  WriteAt(c, 3, 3, 0x1E, "\xBA vesk-keys \x01\x02\x03\x04\x05\x06 \xB0\xB1\xB2\xDB \xE1\xFE\x7F  \xBA");
  WriteAt(c, 3, 4, 0x1E, "\xC8" + std::string(30, '\xCD') + "\xBC");
  // Single box drawing, arrows and accents in light grey.
  WriteAt(c, 3, 6, 0x07, "\xDA\xC4\xC2\xC4\xBF \x18\x19\x1A\x1B \x10\x11\x1E\x1F \x82\x85\x87 \xE0\xE3\xEA\xF8");
  // Colours: red on black, bright white on red, blinking bright cyan on green.
  WriteAt(c, 3, 8, 0x04, "red");
  WriteAt(c, 7, 8, 0x4F, "white-on-red");
  WriteAt(c, 20, 8, 0xAB, "blink");
  // The very last cell of the screen, which a console write would scroll.
  c.Video().Put(kScreenColumns - 1, kScreenRows - 1, '#', 0x07);
}

const vesk::tools::ToolUsage kUsage{
    "vesk-keys", "usage: vesk-keys [SECONDS]\n",
    "Shows a known screen on this terminal through the door's local console and lists\n"
    "the PC key codes it receives: row 20 the last ten keys (an extended key as \"00 3B\"),\n"
    "row 21 their count and the last one. Keys: q ends the program orderly, ! aborts it\n"
    "(to see the terminal given back after a crash), x calls exit() without giving the\n"
    "terminal back first (exit code 5).\n"
    "\n"
    "  SECONDS  end by itself after this many seconds, 1 to 86400 (default 60)\n"
    "  --help   this text\n"};

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60;
  bool have_seconds = false;
  vesk::tools::ToolArgs args(kUsage, argc, argv);
  while (args.Next()) {
    if (!have_seconds && !args.IsOption()) {
      seconds = static_cast<int>(args.ToNumber("SECONDS", args.Arg(), 1, 86400));
      have_seconds = true;
    } else {
      args.Unknown();
    }
  }
  InstallRealHost();
  Host& h = host();
  if (h.view->Headless()) {
    std::fputs("vesk-keys: headless console\n", stderr);
    return 3;
  }
  LocalConsole& c = console();
  DrawKnownScreen(c);
  WriteAt(c, 1, 20, 0x07, "Keys:");
  WriteAt(c, 1, 21, 0x07, "Count: 0");
  c.GotoXY(1, 22);

  std::deque<std::string> received;
  int count = 0;
  uint64_t end_ms = vesk::platform::clock().MonotonicMs() + static_cast<uint64_t>(seconds) * 1000;
  bool done = false;
  while (!done && vesk::platform::clock().MonotonicMs() < end_ms) {
    while (!done && h.keyboard->KeyPressed()) {
      uint8_t b = h.keyboard->ReadKey();
      std::string group = Hex(b);
      if (b == 0 && h.keyboard->KeyPressed()) group += " " + Hex(h.keyboard->ReadKey());
      if (b == 'q') {
        done = true;
        break;
      }
      if (b == '!') std::abort();
      if (b == 'x') std::exit(5);  // an end that skips the view's Restore
      received.push_back(group);
      // Ten keys are what fits in row 20's 80 columns.
      while (received.size() > 10) received.pop_front();
      ++count;
      std::string keys = "Keys:";
      for (const std::string& g : received) keys += " " + g + ",";
      keys.pop_back();
      WriteAt(c, 1, 20, 0x07, keys);
      c.ClearToEndOfLine(0x07);
      WriteAt(c, 1, 21, 0x07, "Count: " + std::to_string(count) + " Last: " + group);
      c.ClearToEndOfLine(0x07);
      c.GotoXY(1, 22);
    }
    WaitForInputOrTick();
  }
  h.view->Restore();
  return 0;
}
