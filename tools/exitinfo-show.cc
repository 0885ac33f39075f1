// exitinfo-show: prints the fields of an EXITINFO.BBS that the door reads or
// changes, one "Name: value" a line; with two files, only the fields that
// differ, as "Name: before -> after".
//
//   exitinfo-show EXITINFO.BBS
//   exitinfo-show BEFORE.BBS AFTER.BBS
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "lifecycle/records.h"

using vesk::ExitInfoRecord;

namespace {

// Only a failed open returns false. Bytes past kSize are ignored, and a file shorter than that
// still succeeds, leaving the rest of r as the caller passed it in.
bool Load(const char* path, ExitInfoRecord& r) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (size_t i = 0; i < bytes.size() && i < ExitInfoRecord::kSize; ++i) r.bytes[i] = static_cast<uint8_t>(bytes[i]);
  return true;
}

// Every call gives the same names in the same order, whatever the record holds; main relies on
// this when it pairs two results by index. Values become text here, so comparing and printing use
// the same form.
std::vector<std::pair<std::string, std::string>> Fields(const ExitInfoRecord& r) {
  auto n = [](long v) { return std::to_string(v); };
  return {
      {"UserName", r.UserName()},
      {"BaudRate", n(r.BaudRate())},
      {"SecurityLevel", n(r.SecurityLevel())},
      {"TimeLeft", n(r.TimeLeft())},
      {"MinutesUsedToday", n(r.MinutesUsedToday())},
      {"DownloadLimitKb", n(r.DownloadLimitKb())},
      {"StatusLinePage", n(r.StatusLinePage())},
      {"LanguageNumber", n(r.LanguageNumber())},
      {"SysopNext", r.SysopNext() ? "yes" : "no"},
      {"WantsChat", r.WantsChat() ? "yes" : "no"},
      {"TimeOfCreation", r.TimeOfCreation()},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: exitinfo-show FILE | exitinfo-show BEFORE AFTER\n");
    return 2;
  }
  ExitInfoRecord a, b;
  if (!Load(argv[1], a) || (argc == 3 && !Load(argv[2], b))) {
    // The test above does not say which file failed, so the first is loaded again: if that works,
    // the second is the one to name.
    std::fprintf(stderr, "exitinfo-show: cannot read %s\n", argc == 3 && Load(argv[1], a) ? argv[2] : argv[1]);
    return 1;
  }
  auto fa = Fields(a);
  if (argc == 2) {
    for (auto& [name, value] : fa) std::printf("%s: %s\n", name.c_str(), value.c_str());
    return 0;
  }
  auto fb = Fields(b);
  bool any = false;
  for (size_t i = 0; i < fa.size(); ++i) {
    // With TimeLeft 60 before and 45 after, this prints "  TimeLeft: 60 -> 45".
    if (fa[i].second != fb[i].second) {
      std::printf("  %s: %s -> %s\n", fa[i].first.c_str(), fa[i].second.c_str(), fb[i].second.c_str());
      any = true;
    }
  }
  // The exit code is 0 whether or not fields differ, so a script must read the output to tell.
  if (!any) std::printf("  (no field changed)\n");
  return 0;
}
