// Fuzz target for the expansion of a command's "*" macros and the splitting
// of the result into a program and its arguments, with caller data of any
// bytes: the caller's name (*F, *L) and COMSPEC (*C) come from the input, as
// does the command. What a replacement put into the command is the caller's
// text, never syntax: each replacement must reach the program whole, inside
// one argument (or the program's name), its blanks and double quotes as
// characters; the command stays within its 255 characters, with one mark
// per character.
//
// The input: 1 byte the length of the caller's name, 1 byte the length of
// COMSPEC (255: not set), the name, COMSPEC, then the command.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/drop_files.h"
#include "core/door_state.h"
#include "fuzz/output_harness.h"
#include "lifecycle/door.h"
#include "session/external_programs.h"

namespace {

using namespace vesk;
namespace fuzz = vesk::fuzz;

// Whether `run` lies whole inside one of `args`.
bool InsideOneArgument(std::string_view run, const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a.find(run) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1024) return 0;
  const size_t name_length = data[0];
  const size_t comspec_length = data[1] == 255 ? 0 : data[1];
  if (size < 2 + name_length + comspec_length) return 0;
  const char* p = reinterpret_cast<const char*>(data) + 2;
  const std::string name(p, name_length);
  const std::string comspec(p + name_length, comspec_length);
  const std::string_view command(p + name_length + comspec_length, size - 2 - name_length - comspec_length);
  // The environment holds C strings: a NUL would end COMSPEC early.
  if (comspec.find('\0') != std::string::npos) return 0;

  ResetDoorServices();
  ExitInfo().SetUserName(name);
  ExitInfo().SetBaudRate(static_cast<uint16_t>(name_length * 257));
  Door().NodeNumber = static_cast<uint8_t>(comspec_length);
  if (data[1] == 255) {
    unsetenv("COMSPEC");
  } else {
    setenv("COMSPEC", comspec.c_str(), 1);
  }

  const ExpandedCommand expanded = ExpandMacros(command);
  fuzz::Require(expanded.Text.size() <= 255, "the command grew past 255 characters");
  fuzz::Require(expanded.FromMacro.size() == expanded.Text.size(), "the marks do not match the command");

  const CommandLine line = SplitCommand(expanded);
  std::vector<std::string> args = SplitArguments(line.Parameters, line.FromMacro);
  // The program's name counts as the first word: a replacement may form it.
  args.insert(args.begin(), line.Program);

  // Every run of replaced characters, in the parameters and in the command
  // as a whole (the program's name included), must lie inside one word.
  const std::string& text = expanded.Text;
  const std::string& mark = expanded.FromMacro;
  // The command's leading blanks go, whichever made them.
  size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  for (size_t i = start; i < text.size();) {
    if (mark[i] == 0) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && mark[j] != 0) ++j;
    const std::string run = text.substr(i, j - i);
    if (!InsideOneArgument(run, args)) {
      std::fprintf(stderr, "run \"%s\" of the command is in no one argument:\n", run.c_str());
      for (const std::string& a : args) std::fprintf(stderr, "  argument \"%s\"\n", a.c_str());
    }
    fuzz::Require(InsideOneArgument(run, args), "a replacement was split into several arguments");
    i = j;
  }
  return 0;
}
