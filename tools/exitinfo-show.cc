// exitinfo-show: prints the fields of an EXITINFO.BBS that the door reads or
// changes, one "Name: value" a line; with two files, only the fields that
// differ, as "Name: before -> after" (exitinfo-show --help).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/records.h"
#include "tool_args.h"

using vesk::ExitInfoRecord;

namespace {

// False means only that the file could not be opened. The length is not checked: a short file
// leaves the rest of r as it was, and bytes past kSize are ignored.
bool Load(const char* path, ExitInfoRecord& r) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (size_t i = 0; i < bytes.size() && i < ExitInfoRecord::kSize; ++i) r.bytes[i] = static_cast<uint8_t>(bytes[i]);
  return true;
}

// The order and number of entries are the same for every record, and main relies on that when it
// pairs two results by index. A field added here appears in both kinds of output.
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

const vesk::tools::ToolUsage kUsage{
    "exitinfo-show", "usage: exitinfo-show FILE\n       exitinfo-show BEFORE AFTER\n",
    "Prints the fields of an EXITINFO.BBS that the door reads or changes, one\n"
    "\"Name: value\" a line; given two files, only the fields that differ, as\n"
    "\"Name: before -> after\". It takes no options.\n"
    "\n"
    "  --help  this text\n"};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  vesk::tools::ToolArgs args(kUsage, argc, argv);
  while (args.Next()) {
    // A third name falls through to Unknown, which exits, so files holds one or two names once the
    // empty case is ruled out.
    if (files.size() < 2 && !args.IsOption()) files.push_back(args.Arg());
    else args.Unknown();
  }
  if (files.empty()) args.Wrong("no file given");
  ExitInfoRecord a, b;
  const bool two = files.size() == 2;
  // The second file is loaded only when one was given; otherwise b stays unused.
  if (!Load(files[0].c_str(), a) || (two && !Load(files[1].c_str(), b))) {
    // Loading the first file again tells which one failed: if it can be read, the message names
    // the second.
    std::fprintf(stderr, "exitinfo-show: cannot read %s\n", two && Load(files[0].c_str(), a) ? files[1].c_str() : files[0].c_str());
    return 1;
  }
  auto fa = Fields(a);
  if (!two) {
    for (auto& [name, value] : fa) std::printf("%s: %s\n", name.c_str(), value.c_str());
    return 0;
  }
  auto fb = Fields(b);
  bool any = false;
  for (size_t i = 0; i < fa.size(); ++i) {
    // The printed texts are compared, not the raw records, so a difference in bytes outside these
    // fields still ends in "(no field changed)". The exit code is 0 with or without differences.
    if (fa[i].second != fb[i].second) {
      std::printf("  %s: %s -> %s\n", fa[i].first.c_str(), fa[i].second.c_str(), fb[i].second.c_str());
      any = true;
    }
  }
  if (!any) std::printf("  (no field changed)\n");
  return 0;
}
