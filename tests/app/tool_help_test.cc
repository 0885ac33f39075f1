// Every tool's command line as someone meets it first: --help answers on
// standard output with the usage and a line for every option the usage names,
// exit code 0; a wrong option gets the problem and the usage on standard
// error, exit code 2, and the tool does nothing else.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/door_process.h"
#include "support/temp_dir.h"
#include "vesk/version.h"

namespace vesk::testing {
namespace {

struct ToolRun {
  int exit_code = -1;
  std::string out, err;
};

// Runs `program` with `args` (shell words) in a fresh directory, standard
// input empty, its two output streams kept apart.
ToolRun RunTool(const std::string& program, const std::string& args) {
  TempDir dir;
  const std::string cmd = "cd '" + dir.path() + "' && env" + UnsetDoorVariables() + " VESK_CONSOLE=none '" + program +
                          "' " + args + " </dev/null >out.txt 2>err.txt";
  const int status = std::system(cmd.c_str());
  ToolRun r;
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  r.out = dir.Read("out.txt");
  r.err = dir.Read("err.txt");
  return r;
}

// The options ("--name") the usage lines name: the lines from the first
// "usage:" up to the first empty line.
std::set<std::string> OptionsInUsage(const std::string& text) {
  std::set<std::string> options;
  std::istringstream lines(text);
  std::string line;
  const std::regex option("--[a-z][a-z-]*");
  while (std::getline(lines, line) && !line.empty()) {
    for (std::sregex_iterator it(line.begin(), line.end(), option), end; it != end; ++it) options.insert(it->str());
  }
  return options;
}

// Whether the explanation has a line that starts (after the indent) with `option`.
bool Explains(const std::string& text, const std::string& option) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t start = line.find_first_not_of(' ');
    if (start >= 2 && start != std::string::npos && line.compare(start, option.size(), option) == 0 &&
        (line.size() == start + option.size() || line[start + option.size()] == ' ')) {
      return true;
    }
  }
  return false;
}

struct Tool {
  const char* name;
  std::string path;
};

std::vector<Tool> Tools() {
  return {
      {"bbs-sim", BuiltProgram("bbs-sim")},
      {"make-sample-bbs", BuiltProgram("make-sample-bbs")},
      {"screen-show", BuiltProgram("screen-show")},
      {"exitinfo-show", BuiltProgram("exitinfo-show")},
      {"vesk-idle", BuiltProgram("vesk-idle")},
      {"vesk-keys", BuiltProgram("vesk-keys")},
      {"vesk-bridge", BuiltProgram("vesk-bridge")},
      {"vesk-watch", BuiltProgram("vesk-watch")},
      {"where-error", BuiltProgram("where-error")},
  };
}

TEST(ToolHelp, HelpExplainsEveryOptionOnStandardOutput) {
  for (const Tool& tool : Tools()) {
    for (const char* ask : {"--help", "-h"}) {
      SCOPED_TRACE(std::string(tool.name) + " " + ask);
      const ToolRun r = RunTool(tool.path, ask);
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.err, "");
      ASSERT_EQ(r.out.rfind(std::string("usage: ") + tool.name + " ", 0), 0u) << r.out;
      // Something is said beyond the usage lines.
      const size_t blank = r.out.find("\n\n");
      ASSERT_NE(blank, std::string::npos) << r.out;
      const std::string explanation = r.out.substr(blank + 2);
      EXPECT_GT(explanation.size(), 40u) << r.out;
      std::set<std::string> options = OptionsInUsage(r.out);
      options.insert("--help");
      for (const std::string& option : options) {
        EXPECT_TRUE(Explains(explanation, option)) << option << " is not explained in\n" << r.out;
      }
    }
  }
}

TEST(ToolHelp, HelpIsAnsweredAfterOtherArguments) {
  // --help wins over what stands before it: nothing is run, written or listened on.
  for (const auto& [name, args] : std::vector<std::pair<const char*, std::string>>{
           {"bbs-sim", "--once --port 0 --help"},
           {"make-sample-bbs", "--baud 2400 sample --help"},
           {"screen-show", "no-such-file --help"},
           {"vesk-bridge", "--door /bin/false DOOR32.SYS --help"},
           {"vesk-watch", "no-such-screen no-such-channel --help"},
       }) {
    SCOPED_TRACE(args);
    const ToolRun r = RunTool(BuiltProgram(name), args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.rfind(std::string("usage: ") + name, 0), 0u) << r.out;
    EXPECT_FALSE(std::regex_search(r.out, std::regex("listening on 127\\.0\\.0\\.1:[0-9]"))) << r.out;
    EXPECT_EQ(r.out.find("wrote "), std::string::npos) << r.out;
  }
}

TEST(ToolHelp, AWrongOptionGivesTheUsageOnStandardErrorWithExitCode2) {
  for (const Tool& tool : Tools()) {
    SCOPED_TRACE(tool.name);
    const ToolRun r = RunTool(tool.path, "--no-such-option");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("--no-such-option"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string("usage: ") + tool.name + " "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string(tool.name) + " --help"), std::string::npos) << r.err;
  }
}

TEST(ToolHelp, ValuesOutOfRangeAreUsageErrors) {
  struct Case {
    const char* tool;
    const char* args;
    const char* says;
  };
  const Case cases[] = {
      {"bbs-sim", "--port 70000", "--port takes a number from 0 to 65535"},
      {"bbs-sim", "--nodes", "--nodes needs a value"},
      {"make-sample-bbs", "--com 12 dir", "--com takes a number from 0 to 9"},
      {"make-sample-bbs", "", "no directory given"},
      {"screen-show", "screen --rows 3", "--rows takes FIRST-LAST"},
      {"screen-show", "screen --mark 1G", "--mark takes an attribute of two hex digits"},
      {"exitinfo-show", "a b c", "unexpected argument c"},
      {"vesk-idle", "soon", "SECONDS takes a number above 0"},
      {"vesk-keys", "0", "SECONDS takes a number from 1 to 86400"},
      {"vesk-bridge", "", "no drop file"},
      {"vesk-bridge", "DOOR32.SYS --link", "--link needs a value"},
      {"vesk-bridge", "DOOR32.SYS DOOR.SYS", "one drop file only"},
      {"vesk-watch", "screen", "no KEYS_PATH given"},
      {"vesk-watch", "screen keys more", "unexpected argument more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.args);
    const ToolRun r = RunTool(BuiltProgram(c.tool), c.args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(std::string(c.tool) + ": " + c.says, 0), 0u) << r.err;
  }
}

TEST(ToolHelp, EveryToolAndTheBridgeSayTheKitsVersion) {
  std::vector<Tool> tools = Tools();
  tools.push_back({"vesk-bridge", BuiltProgram("vesk-bridge")});
  tools.push_back({"vesk-watch", BuiltProgram("vesk-watch")});
  for (const Tool& tool : tools) {
    SCOPED_TRACE(tool.name);
    const ToolRun r = RunTool(tool.path, "--version");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, std::string(tool.name) + " (vesk) " VESK_VERSION_STRING "\n");
  }
  // It wins over the rest of the command line, as --help does.
  const ToolRun r = RunTool(BuiltProgram("bbs-sim"), "--once --port 0 --version");
  EXPECT_EQ(r.out, "bbs-sim (vesk) " VESK_VERSION_STRING "\n");
}

}  // namespace
}  // namespace vesk::testing
