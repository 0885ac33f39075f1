// External programs: the macros of a command, the splitting of its
// parameters, and real programs (shell scripts this test writes) run by a
// door opened on the sample BBS. The scripts record what they were given:
// arguments, directory, environment, standard streams, open descriptors and
// the caller's files as they found them; one changes EXITINFO.BBS.
#include "session/external_programs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bbs/drop_files.h"
#include "console/key_input.h"
#include "console/open_door_fixture.h"
#include "console/time_accounting.h"
#include "output/std_channels.h"
#include "platform/linux_fossil.h"
#include "platform/programs.h"
#include "platform/signals.h"
#include "serial/fossil_port.h"
#include "session/hot_keys.h"
#include "support/printable.h"
#include "support/wait_until.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using platform::SimFossil;

// --- macros and arguments ------------------------------------------------------

struct MacroCase {
  const char* command;
  const char* expanded;
};

class MacroTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDoorServices();
    ExitInfo().SetUserName("JOHN SMITH");
    ExitInfo().SetBaudRate(38400);
    ExitInfo().SetUserRecordNumber(17);
    ExitInfo().SetTimeLeft(42);
    Door().NodeNumber = 3;
    Door().ComPortDigit = 2;
    Door().AnsiEnabled = true;
    setenv("COMSPEC", "C:\\COMMAND.COM", 1);
  }
  void TearDown() override {
    unsetenv("COMSPEC");
    ResetDoorServices();
  }
};

TEST_F(MacroTest, EachMacroIsReplacedByItsValueInEitherCase) {
  const MacroCase cases[] = {
      {"*C /C DIR", "C:\\COMMAND.COM /C DIR"},
      {"*c /C DIR", "C:\\COMMAND.COM /C DIR"},
      {"PROG *F *L", "PROG JOHN SMITH"},
      {"PROG *f*l", "PROG JOHNSMITH"},
      {"PROG *B *G *N *P *R *T", "PROG 38400 1 3 2 17 42"},
      {"PROG *A*D*!*0*1*H*M*#X", "PROG X"},
      {"PROG *Z *.* x*", "PROG *Z *.* x*"},
      {"PROG *", "PROG *"},
      {"**F", "*JOHN"},
      {"", ""},
  };
  for (const MacroCase& c : cases) {
    EXPECT_EQ(ExpandMacros(c.command).Text, c.expanded) << c.command;
  }
}

TEST_F(MacroTest, ACallerWithoutABlankIsBothNames) {
  ExitInfo().SetUserName("SYSOP");
  EXPECT_EQ(ExpandMacros("PROG *F *L").Text, "PROG SYSOP SYSOP");
}

TEST_F(MacroTest, SwitchesComeFromTheirMacros) {
  ExpandedCommand plain = ExpandMacros("PROG X");
  EXPECT_FALSE(plain.KeepPort);
  EXPECT_FALSE(plain.UseHook);
  EXPECT_TRUE(plain.KeepChatRequest);
  ExpandedCommand all = ExpandMacros("PROG *h*m*#");
  EXPECT_TRUE(all.KeepPort);
  EXPECT_TRUE(all.UseHook);
  EXPECT_FALSE(all.KeepChatRequest);
}

TEST_F(MacroTest, ReplacementsAreNeverScannedAgainAndTheInterpreterIsKeptWhole) {
  // The interpreter's path is the sysop's: longer than a caller field's 40
  // characters, it stays whole.
  setenv("COMSPEC", (std::string("*F") + std::string(60, 'x')).c_str(), 1);
  ExpandedCommand e = ExpandMacros("*C*F");
  EXPECT_EQ(e.Text, "*F" + std::string(60, 'x') + "JOHN");
  EXPECT_EQ(e.FromMacro, std::string(66, 1));

  // The command holds 255 characters at most, replacements included.
  std::string long_command = "PROG " + std::string(240, 'a') + " *C";
  EXPECT_EQ(ExpandMacros(long_command).Text.size(), 255u);
  EXPECT_EQ(ExpandMacros(long_command).Text.substr(246), "*Fxxxxxxx");

  const std::string interpreter = "/usr/local/share/sysop/command-interpreters/bash-login-shell";
  setenv("COMSPEC", interpreter.c_str(), 1);
  EXPECT_EQ(ExpandMacros("*C").Text, interpreter);
  EXPECT_EQ(ExpandMacros("*C*M /C DIR").Text, interpreter + " /C DIR");
}

TEST_F(MacroTest, StarUTakesTheNextWordAsTheUsersStatus) {
  UserOnRecord& u = DropFiles().UserOnEntry;
  EXPECT_EQ(ExpandMacros("PROG *UQWKMAIL1 X").Text, "PROG  X");
  EXPECT_EQ(u.Status(), 255);
  EXPECT_EQ(u.StatusText(), "QWKMAIL1");
  // Eight characters at most; the rest of the word stays in the command.
  EXPECT_EQ(ExpandMacros("PROG *uABCDEFGHIJ").Text, "PROG IJ");
  EXPECT_EQ(u.StatusText(), "ABCDEFGH");
  EXPECT_EQ(ExpandMacros("PROG *U").Text, "PROG ");
  EXPECT_EQ(u.StatusText(), "");
}

TEST(SplitArgumentsTest, BlanksSplitAndDoubleQuotesGroup) {
  struct Case {
    const char* parameters;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"/C DIR", {"/C", "DIR"}},
      {" X", {"X"}},
      {"", {}},
      {"   ", {}},
      {"\"two words\" three", {"two words", "three"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\"", {""}},
      {"tab\there", {"tab", "here"}},
      {"'single quotes' ; $(x) `y` \\z", {"'single", "quotes'", ";", "$(x)", "`y`", "\\z"}},
      {"\"unclosed quote", {"unclosed quote"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitArguments(c.parameters), c.args) << c.parameters;
}

// A caller's name with blanks in it (*L of "JAN VAN DER MEER") reaches the
// program as one argument, and as a program's name it stays the name whole.
TEST_F(MacroTest, BlanksFromAReplacementPartNothing) {
  ExitInfo().SetUserName("JAN VAN DER MEER");
  const ExpandedCommand args = ExpandMacros("PROG *L \"*F\" X");
  const CommandLine line = SplitCommand(args);
  EXPECT_EQ(line.Program, "PROG");
  EXPECT_EQ(SplitArguments(line.Parameters, line.FromMacro),
            (std::vector<std::string>{"VAN DER MEER", "JAN", "X"}));
  const CommandLine named = SplitCommand(ExpandMacros("*L -x"));
  EXPECT_EQ(named.Program, "VAN DER MEER");
  EXPECT_EQ(named.Parameters, "-x");
  EXPECT_EQ(SplitArguments(named.Parameters, named.FromMacro), (std::vector<std::string>{"-x"}));
}

TEST(SplitArgumentsTest, QuotesFromAReplacementGroupNothing) {
  // PROG's parameters as *F *L made them for the caller A"B C"D.
  const std::string parameters = "A\"B C\"D \"x y\"";
  const std::string from_macro = std::string(3, 1) + std::string(1, 0) + std::string(3, 1) + std::string(6, 0);
  EXPECT_EQ(SplitArguments(parameters, from_macro), (std::vector<std::string>{"A\"B", "C\"D", "x y"}));
}

// --- real programs ---------------------------------------------------------------

// Redirects the process's standard error into a file while it lives.
class StderrToFile {
 public:
  explicit StderrToFile(const std::string& path) : path_(path) {
    std::fflush(stderr);
    saved_ = dup(2);
    int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    dup2(fd, 2);
    close(fd);
  }
  ~StderrToFile() { Stop(); }
  std::string Stop() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      dup2(saved_, 2);
      close(saved_);
      saved_ = -1;
    }
    return testing::ReadFile(path_);
  }

 private:
  std::string path_;
  int saved_ = -1;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

template <typename R>
R RecordFrom(const std::string& bytes) {
  R r;
  std::copy_n(bytes.begin(), std::min(bytes.size(), R::kSize), r.bytes.begin());
  return r;
}

class ExternalProgramTest : public testing::OpenDoorTest {
 protected:
  void SetUp() override {
    OpenDoorTest::SetUp();
    host.runner = &spawn_;
    host.Install();
    record_ = dir.MakeDir("record");
  }

  // A script that records what it was given into the record directory, then
  // runs `extra` (shell commands).
  std::string WriteRecorder(const std::string& path, const std::string& extra = "") {
    const std::string r = record_;
    std::string script = "#!/bin/sh\n"
                         "r='" + r + "'\n"
                         ": > \"$r/args\"\n"
                         "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$r/args\"; done\n"
                         "pwd > \"$r/cwd\"\n"
                         "printf '%s\\n' \"${VESK_TEST_MARK-unset}\" > \"$r/env\"\n"
                         "s0=$(readlink /proc/$$/fd/0); s1=$(readlink /proc/$$/fd/1); s2=$(readlink /proc/$$/fd/2)\n"
                         "printf '%s\\n%s\\n%s\\n' \"$s0\" \"$s1\" \"$s2\" > \"$r/streams\"\n"
                         "ls -l /proc/$$/fd > \"$r/fds\" 2>/dev/null\n"
                         "cp EXITINFO.BBS \"$r/exitinfo\"\n"
                         "cp '" + bbs.ra_directory + "/USERON.BBS' \"$r/useron\"\n" + extra + "\n";
    testing::WriteBytes(path, script);
    chmod(path.c_str(), 0755);
    return path;
  }
  std::string Recorded(const std::string& name) const { return testing::ReadFile(record_ + "/" + name); }
  bool Ran() const { return fs::exists(record_ + "/args"); }
  std::vector<std::string> Args() const { return Lines(Recorded("args")); }

  platform::SpawnRunner spawn_;
  std::string record_;
};

TEST_F(ExternalProgramTest, StarCRunsTheCommandInterpreterWithItsParameters) {
  // COMSPEC names a DOS path: drive C is the sample's root.
  WriteRecorder(bbs.root + "/BIN/COMMAND.SH");
  setenv("COMSPEC", "C:\\BIN\\command.sh", 1);
  setenv("VESK_TEST_MARK", "inherited", 1);
  for (const char* command : {"*C /C DIR", "*c /C DIR", "*C*M /C DIR"}) {
    SCOPED_TRACE(command);
    fs::remove(record_ + "/args");
    fs::remove(record_ + "/streams");
    Run([&] {
      RunExternalProgram(command);
      EndProgram(0);
    });
    ASSERT_TRUE(Ran());
    EXPECT_EQ(Args(), (std::vector<std::string>{"/C", "DIR"}));
    EXPECT_EQ(Recorded("cwd"), fs::canonical(bbs.node_directory).string() + "\n");
    EXPECT_EQ(Recorded("env"), "inherited\n");
    // Headless: the program's standard streams are the door's own.
    std::string own;
    for (int n = 0; n <= 2; ++n) own += fs::read_symlink("/proc/self/fd/" + std::to_string(n)).string() + "\n";
    EXPECT_EQ(Recorded("streams"), own);
  }
  unsetenv("VESK_TEST_MARK");
}

// An interpreter at an ordinary host path longer than a caller field: the
// sysop's shell (Alt-J) and a "*C" command both start it.
TEST_F(ExternalProgramTest, TheInterpreterAtALongHostPathStarts) {
  const std::string shell =
      WriteRecorder(dir.MakeDir("usr-local-share-the-sysops-own-command-interpreters") + "/login-shell.sh");
  ASSERT_GT(shell.size(), 40u);
  setenv("COMSPEC", shell.c_str(), 1);
  struct Case {
    std::function<void()> run;
    std::vector<std::string> args;
  } cases[] = {
      {ShellToDos, {}},
      {[] { RunExternalProgram("*C /C DIR"); }, {"/C", "DIR"}},
  };
  for (const Case& c : cases) {
    fs::remove(record_ + "/args");
    StderrToFile capture(dir / "stderr");
    Run([&] {
      c.run();
      EndProgram(0);
    });
    EXPECT_EQ(capture.Stop(), "");
    ASSERT_TRUE(Ran());
    EXPECT_EQ(Args(), c.args);
  }
}

TEST_F(ExternalProgramTest, CallerNamesBecomeArgumentsAndStayLiteral) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"JOHN SMITH", {"JOHN", "SMITH"}},
      {"SYSOP", {"SYSOP", "SYSOP"}},
      // *L is all after the first blank: one argument, its blanks part nothing.
      {"A\"B; $(touch PWNED) `touch PWNED2`", {"A\"B;", "$(touch PWNED) `touch PWNED2`"}},
  };
  // A bare name is looked for in the current directory, without regard to case.
  WriteRecorder(bbs.node_directory + "/prog");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(record_ + "/args");
    EditCaller([&](ExitInfoRecord& r) { r.SetUserName(c.name); });
    Run([&] {
      RunExternalProgram("PROG *F *L");
      EndProgram(0);
    });
    ASSERT_TRUE(Ran());
    EXPECT_EQ(Args(), c.args);
  }
  EXPECT_FALSE(fs::exists(bbs.node_directory + "/PWNED"));
  EXPECT_FALSE(fs::exists(bbs.node_directory + "/PWNED2"));
  EXPECT_FALSE(fs::exists(record_ + "/PWNED"));
}

TEST_F(ExternalProgramTest, StarsThatAreNoMacroReachTheProgramUnchanged) {
  WriteRecorder(bbs.node_directory + "/prog");
  Run([&] {
    RunExternalProgram("prog *Z *.* \"*A and *a\" *");
    EndProgram(0);
  });
  EXPECT_EQ(Args(), (std::vector<std::string>{"*Z", "*.*", " and ", "*"}));
}

TEST_F(ExternalProgramTest, AProgramThatChangesTheRecordChangesTheRestOfTheCall) {
  // Time left 5 (offset 1293), security 20 (offset 691), wants chat (1317).
  WriteRecorder(bbs.node_directory + "/prog",
                "printf '\\005\\000' | dd of=EXITINFO.BBS bs=1 seek=1293 conv=notrunc 2>/dev/null\n"
                "printf '\\024\\000' | dd of=EXITINFO.BBS bs=1 seek=691 conv=notrunc 2>/dev/null\n"
                "printf '\\001' | dd of=EXITINFO.BBS bs=1 seek=1317 conv=notrunc 2>/dev/null\n");
  for (const char* command : {"prog", "prog *#"}) {
    SCOPED_TRACE(command);
    EditCaller([](ExitInfoRecord& r) { r.SetTimeLeft(50); });
    uint16_t seen_left = 0, left = 0, security = 0;
    bool chat = false;
    Run([&] {
      ExitInfo().SetTimeLeft(44);  // the program sees the record as it is now
      RunExternalProgram(command);
      seen_left = RecordFrom<ExitInfoRecord>(Recorded("exitinfo")).TimeLeft();
      left = ExitInfo().TimeLeft();
      security = ExitInfo().SecurityLevel();
      chat = ExitInfo().WantsChat();
      EndProgram(0);
    });
    EXPECT_EQ(seen_left, 44);
    EXPECT_EQ(left, 5);
    EXPECT_EQ(security, 20);
    EXPECT_EQ(chat, std::string(command) == "prog");  // *# clears it whatever the program wrote
    EXPECT_EQ(WrittenBack().SecurityLevel(), 20);
    EXPECT_EQ(WrittenBack().TimeLeft(), 5);
  }
}

// A program that deletes EXITINFO.BBS: the record cannot be read again
// (the door stops) nor written back. Both messages are the sysop's, on
// standard error in that order; the caller's line gets neither.
TEST_F(ExternalProgramTest, AProgramThatDeletesTheRecordStopsTheDoorWithBothMessagesForTheSysop) {
  MakeRemote();
  WriteRecorder(bbs.node_directory + "/prog", "rm EXITINFO.BBS\n");
  bool carried_on = false;
  StderrToFile capture(dir / "stderr");
  const int code = Run([&] {
    StdWrite("before the program");
    RunExternalProgram("prog");
    carried_on = true;
    EndProgram(0);
  });
  const std::string err = capture.Stop();
  EXPECT_TRUE(Ran());
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(carried_on);
  const size_t read = err.find("\xFE Error opening EXITINFO.BBS! (READ)\r\n");
  const size_t write = err.find(" (Write)\r\nPlease check this out and run again.\r\n\a\a\a");
  EXPECT_NE(read, std::string::npos) << err;
  EXPECT_NE(write, std::string::npos) << err;
  EXPECT_LT(read, write) << err;
  EXPECT_NE(fossil.sent.find("before the program"), std::string::npos) << fossil.sent;
  EXPECT_EQ(fossil.sent.find("EXITINFO"), std::string::npos) << fossil.sent;
  EXPECT_EQ(fossil.sent.find("Please check"), std::string::npos) << fossil.sent;
}

TEST_F(ExternalProgramTest, StarUShowsTheStatusWhileTheProgramRunsAndPutsTheOldOneBack) {
  WriteRecorder(bbs.node_directory + "/prog");
  struct Case {
    uint8_t status;
    const char* text;
    const char* text_after;
  };
  for (Case c : {Case{255, "BROWSING", "BROWSING"}, Case{3, "", "QWKMAIL1"}}) {
    SCOPED_TRACE(int(c.status));
    UserOnRecord entry = testing::MakeUserOn("Sample Caller", 1, "Springfield", "Sample");
    entry.SetStatus(c.status);
    entry.SetStatusText(c.text);
    testing::WriteUserOn(bbs.ra_directory, {entry});
    Run([&] {
      RunExternalProgram("PROG *UQWKMAIL1 X");
      EndProgram(0);
    });
    EXPECT_EQ(Args(), std::vector<std::string>{"X"});
    const UserOnRecord during = RecordFrom<UserOnRecord>(Recorded("useron"));
    EXPECT_EQ(during.Status(), 255);
    EXPECT_EQ(during.StatusText(), "QWKMAIL1");
    const UserOnRecord after = RecordFrom<UserOnRecord>(testing::ReadFile(bbs.ra_directory + "/USERON.BBS"));
    EXPECT_EQ(after.Status(), c.status);
    EXPECT_EQ(after.StatusText(), c.text_after);
  }
}

TEST_F(ExternalProgramTest, AProgramThatCannotStartShowsNothingAndSaysWhyOnStandardError) {
  testing::WriteBytes(bbs.node_directory + "/notexec", "#!/bin/sh\n");
  chmod((bbs.node_directory + "/notexec").c_str(), 0644);
  struct Case {
    const char* command;
    const char* line;
  };
  const Case cases[] = {
      // The host path looked at ("@" the node directory, "%" the drive's),
      // and the DOS name where it has a drive.
      {"NOSUCH arg", "vesk: cannot run the program @/NOSUCH: not found\n"},
      {"*C /C DIR", "vesk: cannot run the program /C: not found\n"},  // COMSPEC unset
      {"notexec", "vesk: cannot run the program @/notexec: Permission denied\n"},
      {"   ", "vesk: cannot run the program : no program named\n"},
      {"D:\\TOOLS\\PROG", "vesk: cannot run the program D:\\TOOLS\\PROG: drive D: is not mapped (VESK_DRIVE_D is not set)\n"},
      {"c:\\tools\\prog", "vesk: cannot run the program %/tools/prog (c:\\tools\\prog): its directory is not there\n"},
      {"C:\\NODE1\\NOTEXEC", "vesk: cannot run the program @/notexec (C:\\NODE1\\NOTEXEC): Permission denied\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::string screen_row;
    uint16_t left = 0;
    bool carried_on = false;
    StderrToFile capture(dir / "stderr");
    Run([&] {
      RunExternalProgram(c.command);
      carried_on = true;
      left = ExitInfo().TimeLeft();
      EndProgram(0);
    });
    std::string line = c.line;
    if (size_t at = line.find('@'); at != std::string::npos) line.replace(at, 1, bbs.node_directory);
    if (size_t at = line.find('%'); at != std::string::npos) line.replace(at, 1, bbs.root);
    EXPECT_EQ(capture.Stop(), line);
    EXPECT_TRUE(carried_on);
    EXPECT_EQ(left, 60);
  }
}

TEST_F(ExternalProgramTest, TheHookRunsStarMCommandsWhenOneIsSet) {
  static std::vector<std::string> calls;
  calls.clear();
  WriteRecorder(bbs.node_directory + "/prog");
  Run([&] {
    ExternalPrograms().ExecHook = [](std::string_view program, std::string_view parameters) {
      calls.push_back(std::string(program) + "|" + std::string(parameters));
    };
    RunExternalProgram("prog*M a  b");
    RunExternalProgram("prog b");  // no *M: the program itself
    EndProgram(0);
  });
  EXPECT_EQ(calls, std::vector<std::string>{"prog|a  b"});
  EXPECT_EQ(Args(), std::vector<std::string>{"b"});
}

TEST_F(ExternalProgramTest, TheProgramRunsInTheStartDirectoryAndTheDoorGoesBackToItsOwn) {
  WriteRecorder(bbs.node_directory + "/prog");
  std::string after;
  Run([&] {
    ASSERT_EQ(platform::dos::ChangeDirectory(bbs.ra_directory), platform::dos::kOk);
    RunExternalProgram(bbs.node_directory + "/prog");
    after = platform::dos::CurrentDirectory();
    EndProgram(0);
  });
  EXPECT_EQ(Recorded("cwd"), fs::canonical(bbs.node_directory).string() + "\n");
  EXPECT_EQ(fs::canonical(after), fs::canonical(bbs.ra_directory));
}

// The caller's link around the program, on the simulated driver: closed
// without a drop of DTR, or kept open with *H, and opened again after.
TEST_F(ExternalProgramTest, ThePortIsClosedOrKeptAndOpenedAgainAfterwards) {
  WriteRecorder(bbs.node_directory + "/prog");
  MakeRemote();
  for (const char* command : {"prog", "prog *H"}) {
    SCOPED_TRACE(command);
    size_t inits_before = 0, deinits_before = 0;
    std::vector<SimFossil::Event> during;
    Run([&] {
      inits_before = fossil.EventsOf(SimFossil::Op::kInitialize).size();
      deinits_before = fossil.EventsOf(SimFossil::Op::kDeinitialize).size();
      RunExternalProgram(command);
      EndProgram(0);
    });
    const bool keep = std::string(command).find("*H") != std::string::npos;
    // One more initialise after the program; a deinitialise before it unless kept
    // (and one at the end of the door).
    auto inits = fossil.EventsOf(SimFossil::Op::kInitialize);
    auto deinits = fossil.EventsOf(SimFossil::Op::kDeinitialize);
    EXPECT_EQ(inits.size(), inits_before + 1);
    EXPECT_EQ(deinits.size(), deinits_before + (keep ? 1 : 2));
    EXPECT_TRUE(fossil.EventsOf(SimFossil::Op::kDtrLower).empty());
    fossil.events.clear();
  }
}

// A serial device (a pseudo-terminal standing for one) through the Linux
// driver: closed before the program with HUPCL cleared, so that DTR stays up,
// unless *H keeps it open, and then the program has it among its descriptors.
TEST_F(ExternalProgramTest, StarHKeepsTheSerialDeviceOpenForTheProgram) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string device = ptsname(master);
  platform::LinuxFossil linux_fossil;
  host.fossil = &linux_fossil;
  host.Install();
  setenv("VESK_PORT0", device.c_str(), 1);
  WriteRecorder(bbs.node_directory + "/prog");
  MakeRemote();
  for (const char* command : {"prog *H", "prog"}) {
    SCOPED_TRACE(command);
    bool hupcl = true;
    Run([&] {
      RunExternalProgram(command);
      // Opened again: the door can still talk to its caller.
      EXPECT_TRUE(CarrierPresent());
      int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      termios t{};
      if (fd >= 0 && tcgetattr(fd, &t) == 0) hupcl = (t.c_cflag & HUPCL) != 0;
      if (fd >= 0) close(fd);
      EndProgram(0);
    });
    const bool keep = std::string(command).find("*H") != std::string::npos;
    EXPECT_EQ(Recorded("fds").find(device) != std::string::npos, keep) << Recorded("fds");
    EXPECT_FALSE(hupcl);
  }
  unsetenv("VESK_PORT0");
  close(master);
}

// A hang-up or termination signal while the program runs: the door waits on
// for the program (passing a hang-up on to it), then ends as on a lost
// carrier, with the caller's record written back.
TEST_F(ExternalProgramTest, AHangUpOrTerminationSignalEndsTheDoorAfterTheProgram) {
  platform::InstallSignalHandlers();
  struct Case {
    int signo;
    const char* recorded;  // what the program saw
  };
  for (Case c : {Case{SIGHUP, "HUP\n"}, Case{SIGTERM, "ended by itself\n"}}) {
    SCOPED_TRACE(c.signo);
    platform::ResetHangupSignal();
    fs::remove(record_ + "/signal");
    fs::remove(record_ + "/started");
    // The program notes a SIGHUP and ends on it; else it ends after a while.
    testing::WriteBytes(bbs.node_directory + "/prog",
                        "#!/bin/sh\n"
                        "r='" + record_ + "'\n"
                        "trap 'echo HUP > \"$r/signal\"; exit 0' HUP\n"
                        "trap '' TERM\n"
                        ": > \"$r/started\"\n"
                        "i=0; while [ $i -lt 20 ]; do sleep 0.1; i=$((i+1)); done\n"
                        "echo 'ended by itself' > \"$r/signal\"\n");
    chmod((bbs.node_directory + "/prog").c_str(), 0755);
    // The signal comes from another thread once the program runs; that
    // thread blocks it, so that the door's thread takes it in its wait.
    std::thread sender([&] {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, c.signo);
      pthread_sigmask(SIG_BLOCK, &set, nullptr);
      testing::WaitUntil([&] { return fs::exists(record_ + "/started"); }, std::chrono::seconds(10));
      kill(getpid(), c.signo);
    });
    bool after = false;
    const int code = Run([&] {
      RunExternalProgram("prog");
      after = true;
    });
    sender.join();
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(after);
    EXPECT_EQ(Recorded("signal"), c.recorded);
    EXPECT_NE(Log().find("Carrier lost."), std::string::npos) << Log();
    EXPECT_NE(WrittenBack().TimeOfCreation(), "21:30");
  }
  signal(SIGHUP, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  platform::ResetHangupSignal();
}

TEST_F(ExternalProgramTest, TenMinutesInAProgramCostNoTimeAndNoInactivity) {
  host.runner = &host.programs;
  host.Install();
  testing::WriteBytes(bbs.node_directory + "/prog", "");
  host.programs.on_run = [&] { host.clock.AdvanceMs(10 * 60 * 1000); };
  uint16_t left = 0, idle = 1;
  int16_t used = -1;
  std::string log;
  Run([&] {
    RunExternalProgram("prog");
    left = ExitInfo().TimeLeft();
    used = ExitInfo().MinutesUsedToday();
    idle = KeyInput().InactivityTicks;
    // The door carries on: a minute of waiting afterwards is one door minute.
    DoorDelay(30000);
    EndProgram(0);
  });
  ASSERT_EQ(host.programs.starts.size(), 1u);
  EXPECT_EQ(left, 60);
  EXPECT_EQ(used, 0);
  EXPECT_EQ(idle, 0);
  EXPECT_EQ(Log().find("inactivity"), std::string::npos) << Log();
  EXPECT_EQ(WrittenBack().TimeLeft(), 60);
}

}  // namespace
}  // namespace vesk
