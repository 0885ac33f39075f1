// The command line of a tool: every tool says its usage the same way.
//
//   tool --help (or -h)   the usage lines and every option explained, on
//                         standard output, exit code 0
//   tool --version        the tool's name and the kit's version, on standard
//                         output, exit code 0
//   a wrong command line  one line naming the problem, then the usage lines,
//                         on standard error, exit code 2
//
// A tool describes itself in a ToolUsage and walks its arguments with
// ToolArgs:
//
//   const ToolUsage kUsage{"screen-show", "usage: screen-show FILE [--rows FIRST-LAST]\n",
//                          "Prints ...\n\n  --rows FIRST-LAST  the rows to print\n"};
//   ToolArgs args(kUsage, argc, argv);
//   while (args.Next()) {
//     if (args.Is("--rows")) rows = args.Value();
//     else if (!args.IsOption() && file.empty()) file = args.Arg();
//     else args.Unknown();
//   }
//
// Header only, so that every tool can use it whatever it links.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vesk/version.h"

namespace vesk::tools {

// "NAME (vesk) VERSION" on standard output, exit code 0.
[[noreturn]] inline void PrintVersion(const char* name) {
  std::printf("%s (vesk) %s\n", name, VESK_VERSION_STRING);
  std::fflush(stdout);
  std::exit(0);
}

struct ToolUsage {
  const char* name;     // the tool's name, as it prefixes its messages
  const char* usage;    // "usage: NAME ..." lines, each ending in a line end
  const char* details;  // what the tool does and one explanation per option

  [[noreturn]] void Help() const {
    std::fputs(usage, stdout);
    std::fputs("\n", stdout);
    std::fputs(details, stdout);
    std::fputs("  --version  the tool's name and the version of the vesk kit it belongs to\n", stdout);
    std::fflush(stdout);
    std::exit(0);
  }

  // `problem` empty: the usage alone (a command line with something missing).
  [[noreturn]] void Wrong(std::string_view problem) const {
    if (!problem.empty()) std::fprintf(stderr, "%s: %.*s\n", name, static_cast<int>(problem.size()), problem.data());
    std::fputs(usage, stderr);
    std::fprintf(stderr, "%s --help explains every option\n", name);
    std::exit(2);
  }
};

class ToolArgs {
 public:
  ToolArgs(const ToolUsage& usage, int argc, char** argv) : usage_(usage), argc_(argc), argv_(argv) {}

  // Moves to the next argument; false after the last one. --help, -h and
  // --version are answered here, wherever they stand.
  bool Next() {
    if (++at_ >= argc_) return false;
    arg_ = argv_[at_];
    if (arg_ == "--help" || arg_ == "-h") usage_.Help();
    if (arg_ == "--version") PrintVersion(usage_.name);
    return true;
  }

  const std::string& Arg() const { return arg_; }
  bool Is(std::string_view option) const { return arg_ == option; }
  // An option rather than an operand ("-" alone is an operand).
  bool IsOption() const { return arg_.size() > 1 && arg_[0] == '-'; }

  // The value that follows the current option.
  std::string Value() {
    if (at_ + 1 >= argc_) usage_.Wrong(arg_ + " needs a value");
    return argv_[++at_];
  }

  // The value that follows the current option as a whole decimal number from
  // `low` to `high`.
  long Number(long low, long high) {
    const std::string option = arg_;
    return ToNumber(option, Value(), low, high);
  }

  // `text` as a whole decimal number from `low` to `high`; `what` names it in
  // the usage error otherwise.
  long ToNumber(const std::string& what, const std::string& text, long low, long high) const {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || v < low || v > high) {
      usage_.Wrong(what + " takes a number from " + std::to_string(low) + " to " + std::to_string(high));
    }
    return v;
  }

  // The current argument is not one the tool takes.
  [[noreturn]] void Unknown() const {
    usage_.Wrong((IsOption() ? "unknown option " : "unexpected argument ") + arg_);
  }
  [[noreturn]] void Wrong(std::string_view problem) const { usage_.Wrong(problem); }

 private:
  const ToolUsage& usage_;
  int argc_;
  char** argv_;
  int at_ = 0;
  std::string arg_;
};

}  // namespace vesk::tools
