// Fuzz targets for the files a door reads: each input is one file of the
// sample BBS (or, where a target says so, a few leading bytes of choice and
// then the file), and the whole door runs on it with the simulated host: the
// disclaimer door itself, or for the files it never looks at on its own way
// (LIMITS.RA, the prompts of a .RAL file, PAGESTAT.RA) an application that
// opens the door and then makes it use them. After every input the harness
// checks that the exit handler wrote the caller's record back.
//
// One source for several targets: the build names the file with
// VESK_FUZZ_KIND (a string, one of the kinds in kTargets).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/disclaimer.h"
#include "bbs/bbs_config.h"
#include "bbs/drop_files.h"
#include "bbs/language.h"
#include "bbs/node_files.h"
#include "console/status_line.h"
#include "console/time_accounting.h"
#include "core/program.h"
#include "fuzz/door_harness.h"
#include "fuzz/target_kind.h"
#include "lifecycle/door.h"
#include "output/std_channels.h"
#include "support/ra_files.h"

#ifndef VESK_FUZZ_KIND
#error "VESK_FUZZ_KIND names the file this target fuzzes"
#endif

namespace {

using namespace vesk;
using vesk::fuzz::DoorFixture;
using vesk::fuzz::Fixture;
namespace fuzz = vesk::fuzz;

uint16_t security_level = 0;

// LIMITS.RA: the door applies the entry of a security level from the input.
void LimitsApplication() {
  OpenDoor();
  ApplySecurityLimits(security_level);
  // The new time left reaches the status line and the time accounting.
  ShowStatusPage(1);
  DoorTick();
  EndProgram(0);
}

// Every prompt of the .RAL file, and the numbers around it, through the door
// channel with their inline codes.
void PromptsApplication() {
  OpenDoor();
  const uint32_t count = Language().PromptCount;
  const uint32_t last = count < 400 ? count + 2 : 400;
  for (uint32_t n = 0; n <= last; ++n) StdWrite(PromptText(static_cast<uint16_t>(n)));
  StdWrite(PromptText(0xFFFF));
  EndProgram(0);
}

// The paging mode in the status line and as the door's answer.
void PageStatusApplication() {
  OpenDoor();
  for (uint8_t page = 1; page <= 10; ++page) ShowStatusPage(page);
  StdWriteLine(SysopAvailable() ? "on" : "off");
  EndProgram(0);
}

// A .RAL file names files only to show them, in its file-display codes
// (Ctrl-K !).
bool RalNamesHostDevice(std::string_view file) {
  return file.find("\x0b!") != std::string_view::npos && fuzz::NamesHostDevice(file);
}

struct Target {
  std::string_view kind;
  std::string (*path)(const DoorFixture&);
  void (*application)();
  // Leading bytes of the input that are not the file (see prepare).
  size_t prefix;
  // Inputs to skip (null: none), see MayNameHostPath.
  bool (*skip)(std::string_view file);
  // Sets up the run from the prefix bytes (may be null).
  void (*prepare)(const uint8_t* prefix);
};

const Target kTargets[] = {
    {"exitinfo", [](const DoorFixture& f) { return f.Node("EXITINFO.BBS"); }, varnotte::DisclaimerMain, 0,
     nullptr, nullptr},
    {"dorinfo", [](const DoorFixture& f) { return f.Node("DORINFO1.DEF"); }, varnotte::DisclaimerMain, 0, nullptr,
     nullptr},
    {"useron", [](const DoorFixture& f) { return f.Ra("USERON.BBS"); }, varnotte::DisclaimerMain, 0, nullptr,
     nullptr},
    {"config", [](const DoorFixture& f) { return f.Ra("CONFIG.RA"); }, varnotte::DisclaimerMain, 0,
     fuzz::MayNameHostPath, nullptr},
    {"modem", [](const DoorFixture& f) { return f.Ra("MODEM.RA"); }, varnotte::DisclaimerMain, 0, nullptr,
     nullptr},
    {"limits", [](const DoorFixture& f) { return f.Ra("LIMITS.RA"); }, LimitsApplication, 2, nullptr,
     [](const uint8_t* p) { security_level = static_cast<uint16_t>(p[0] | p[1] << 8); }},
    // The first byte is the caller's language number.
    {"language", [](const DoorFixture& f) { return f.Ra("LANGUAGE.RA"); }, varnotte::DisclaimerMain, 1,
     fuzz::MayNameHostPath,
     [](const uint8_t* p) {
       ExitInfoRecord r = testing::MakeExitInfo();
       r.SetLanguageNumber(p[0]);
       testing::WriteExitInfo(Fixture().bbs.node_directory, r);
     }},
    {"ral", [](const DoorFixture& f) { return f.Ra("ENGLISH.RAL"); }, PromptsApplication, 0, RalNamesHostDevice, nullptr},
    {"varnotte_cfg", [](const DoorFixture& f) { return f.DoorFile("varnotte.cfg"); }, varnotte::DisclaimerMain,
     0, nullptr, nullptr},
    {"node_message", [](const DoorFixture& f) { return f.Ra("SEMA/NODE1.RA"); }, varnotte::DisclaimerMain, 0,
     nullptr, nullptr},
    {"pagestat", [](const DoorFixture& f) { return f.Ra("PAGESTAT.RA"); }, PageStatusApplication, 0, nullptr,
     nullptr},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Target& target = vesk::fuzz::EntryOfKind(kTargets, VESK_FUZZ_KIND);
  const std::optional<std::string_view> input = vesk::fuzz::FileAfter(data, size, target.prefix);
  if (!input) return 0;
  const std::string_view file = *input;
  if (target.skip != nullptr && target.skip(file)) return 0;
  vesk::fuzz::Restore();
  if (target.prepare != nullptr) target.prepare(data);
  vesk::fuzz::Put(target.path(Fixture()), file);
  vesk::fuzz::RunDoorApplication(target.application);
  return 0;
}
