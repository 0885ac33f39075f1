// DOOR32.SYS and DOOR.SYS read from their bytes, the time written back into
// DOOR.SYS, and the RemoteAccess-style node made from what they say.
#include "lifecycle/bbs_drop_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lifecycle/ra_node.h"
#include "support/bbs_drop_files.h"

namespace vesk {
namespace {

using testing::DropFileText;

const std::vector<std::string> kDoor32 = {"2", "5", "115200", "Some BBS 1.0", "17", "Jane Q Caller", "JQ",
                                          "110", "42", "1", "3"};

// With a connection speed (line 5) and an alias (line 36) as well.
std::vector<std::string> DoorSys() {
  std::vector<std::string> l = testing::DoorSysLines("4", "23");
  l[4] = "38400";
  l[35] = "Smithy";
  return l;
}

TEST(Door32SysTest, ReadsEveryField) {
  for (const std::string end : {"\r\n", "\n", "\r"}) {
    SCOPED_TRACE(end == "\r\n" ? "CR LF" : end == "\n" ? "LF" : "CR");
    DropFileRead r = ReadDoor32Sys(DropFileText(kDoor32, end));
    ASSERT_TRUE(r.ok) << r.line << ": " << r.error;
    EXPECT_EQ(r.caller.comm, CommType::kTelnet);
    EXPECT_EQ(r.caller.handle, 5);
    EXPECT_EQ(r.caller.baud, 115200u);
    EXPECT_EQ(r.caller.bbs_name, "Some BBS 1.0");
    EXPECT_EQ(r.caller.user_record, 17);
    EXPECT_EQ(r.caller.real_name, "Jane Q Caller");
    EXPECT_EQ(r.caller.alias, "JQ");
    EXPECT_EQ(r.caller.security, 110);
    EXPECT_EQ(r.caller.minutes_left, 42);
    EXPECT_EQ(r.caller.emulation, Emulation::kAnsi);
    EXPECT_EQ(r.caller.node, 3);
  }
}

TEST(Door32SysTest, EmulationsAndLimits) {
  struct Case {
    size_t line;
    std::string value;
    Emulation emulation;
    uint16_t minutes;
  };
  const Case cases[] = {{10, "0", Emulation::kAscii, 42},  {10, "2", Emulation::kAvatar, 42},
                        {10, "3", Emulation::kRip, 42},    {10, "4", Emulation::kAnsi, 42},
                        {9, "999999", Emulation::kAnsi, 60000}, {9, " 7 ", Emulation::kAnsi, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::vector<std::string> l = kDoor32;
    l[c.line - 1] = c.value;
    DropFileRead r = ReadDoor32Sys(DropFileText(l));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.caller.emulation, c.emulation);
    EXPECT_EQ(r.caller.minutes_left, c.minutes);
  }
}

// A BBS that writes the time left in seconds (WWIV: 2880 for 48 minutes):
// whole minutes, a part minute dropped, the door's cap as for minutes.
TEST(Door32SysTest, TheTimeLeftInSeconds) {
  const struct {
    const char* seconds;
    uint16_t minutes;
  } cases[] = {{"2880", 48}, {"2879", 47}, {"59", 0}, {"0", 0}, {"999999999", 60000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    std::vector<std::string> l = kDoor32;
    l[8] = c.seconds;
    DropFileRead r = ReadDoor32Sys(DropFileText(l), TimeLeftUnit::kSeconds);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.caller.minutes_left, c.minutes);
    EXPECT_EQ(r.caller.security, ReadDoor32Sys(DropFileText(l)).caller.security) << "only the time reads otherwise";
  }
}

// A malformed file names the line and what is wrong with it.
TEST(Door32SysTest, MalformedFilesNameTheLine) {
  struct Case {
    const char* name;
    std::string bytes;
    size_t line;
    std::string says;
  };
  auto with = [](size_t n, const std::string& v) {
    std::vector<std::string> l = kDoor32;
    l[n - 1] = v;
    return DropFileText(l);
  };
  std::vector<std::string> short_file(kDoor32.begin(), kDoor32.begin() + 7);
  // Line 7 (the alias) long enough that its line end is the last of the
  // first 64 KB: line 8 starts right after them.
  std::string alias_to_the_cap;
  {
    std::vector<std::string> l = kDoor32;
    const size_t before = DropFileText(std::vector<std::string>(l.begin(), l.begin() + 6)).size();
    l[6] = std::string(64 * 1024 - before - 2, 'a');
    alias_to_the_cap = DropFileText(l);
    EXPECT_EQ(alias_to_the_cap.substr(64 * 1024 - 2, 3), "\r\n" + l[7].substr(0, 1));
  }
  const Case cases[] = {
      {"empty file", "", 1, "the file ends before this line"},
      {"comm type 3", with(1, "3"), 1, "the comm type 3 is not between 0 and 2"},
      {"comm type text", with(1, "telnet"), 1, "the comm type is not a number: \"telnet\""},
      {"handle text", with(2, "abc"), 2, "the comm handle is not a number"},
      {"empty name", with(6, ""), 6, "the caller's real name is empty"},
      {"security too big", with(8, "70000"), 8, "the security level 70000 is not between 0 and 65535"},
      {"negative time", with(9, "-5"), 9, "the time left -5 is not between"},
      {"emulation 9", with(10, "9"), 10, "the emulation 9 is not between 0 and 4"},
      {"node 300", with(11, "300"), 11, "the node number 300"},
      {"cut after line 7", DropFileText(short_file), 8, "the file ends before this line (the security level)"},
      // The reader looks at the first 64 KB: a line that starts or runs past
      // them is reported as lying beyond that cap, not as missing.
      {"line 8 starts at the cap", alias_to_the_cap, 8,
       "this line (the security level) lies beyond the first 64 KB of the file, which is all that is read of a "
       "DOOR32.SYS"},
      {"line 4 runs past the cap", with(4, std::string(70'000, 'B')), 4,
       "this line (the BBS name) lies beyond the first 64 KB of the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DropFileRead r = ReadDoor32Sys(c.bytes);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.line, c.line);
    EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
  }
}

TEST(DoorSysTest, ReadsTheFieldsADoorNeeds) {
  DropFileRead r = ReadDoorSys(DropFileText(DoorSys()));
  ASSERT_TRUE(r.ok) << r.line << ": " << r.error;
  EXPECT_EQ(r.caller.comm, CommType::kSerial);
  EXPECT_EQ(r.caller.com_port, 1);
  EXPECT_EQ(r.caller.baud, 38400u);
  EXPECT_EQ(r.caller.node, 4);
  EXPECT_EQ(r.caller.real_name, "John Smith");
  EXPECT_EQ(r.caller.city, "Springfield");
  EXPECT_EQ(r.caller.security, 90);
  EXPECT_EQ(r.caller.times_called, 12);
  EXPECT_EQ(r.caller.minutes_left, 30);
  EXPECT_EQ(r.caller.emulation, Emulation::kAnsi);
  EXPECT_EQ(r.caller.screen_length, 23);
  EXPECT_EQ(r.caller.sysop_name, "The Sysop");
  EXPECT_EQ(r.caller.alias, "Smithy");

  // The older 31-line form, a local call, no graphics, a speed with a suffix.
  std::vector<std::string> l = DoorSys();
  l.resize(31);
  l[0] = "COM0:";
  l[1] = "0 BPS";
  l[19] = "NG";
  r = ReadDoorSys(DropFileText(l));
  ASSERT_TRUE(r.ok) << r.line << ": " << r.error;
  EXPECT_EQ(r.caller.comm, CommType::kLocal);
  EXPECT_EQ(r.caller.baud, 0u);
  EXPECT_EQ(r.caller.emulation, Emulation::kAscii);
  EXPECT_EQ(r.caller.alias, "");
}

TEST(DoorSysTest, MalformedFilesNameTheLine) {
  struct Case {
    const char* name;
    size_t line;
    std::string value;
    std::string says;
  };
  const Case cases[] = {
      {"port", 1, "LPT1:", "the COM port is not COM0: to COM255:"},
      {"port number", 1, "COMX:", "the COM port"},
      {"baud", 2, "fast", "the baud rate is not a number"},
      {"node", 4, "x", "the node number is not a number"},
      {"name", 10, "", "the caller's name is empty"},
      {"security", 15, "high", "the security level is not a number"},
      {"time", 19, "", "the time left is not a number"},
      {"graphics", 20, "VT100", "the graphics mode is not GR, NG, 7E or RIP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> l = DoorSys();
    l[c.line - 1] = c.value;
    DropFileRead r = ReadDoorSys(DropFileText(l));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.line, c.line);
    EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
  }
  std::vector<std::string> cut = DoorSys();
  cut.resize(19);
  DropFileRead r = ReadDoorSys(DropFileText(cut));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.line, 20u);
  EXPECT_NE(r.error.find("a DOOR.SYS has at least 21 lines"), std::string::npos) << r.error;
}

TEST(DoorSysTest, TimeLeftIsWrittenIntoLines18And19Only) {
  std::vector<std::string> l = DoorSys();
  l[17] = " 1800 ";
  const std::string before = DropFileText(l);
  const std::string after = DoorSysWithTimeLeft(before, 25);
  std::vector<std::string> want = l;
  want[17] = "1500";
  want[18] = "25";
  EXPECT_EQ(after, DropFileText(want));
  // LF line ends and a file without a last line end keep their bytes.
  std::string lf = DropFileText(DoorSys(), "\n");
  lf.pop_back();
  std::string lf_after = DoorSysWithTimeLeft(lf, 5);
  EXPECT_EQ(lf_after.size(), lf.size() - 1 - 1);  // "1800" -> "300", "30" -> "5"
  EXPECT_NE(lf_after.find("\n300\n5\nGR\n"), std::string::npos);
  EXPECT_EQ(lf_after.substr(lf_after.size() - 10), lf.substr(lf.size() - 10));
  // Too short a file is left alone.
  EXPECT_EQ(DoorSysWithTimeLeft("COM1:\r\n", 5), "COM1:\r\n");
}

TEST(DropFileKindTest, ByNameThenByFirstLine) {
  // A known name decides regardless of its case, its directory or the contents: "junk" is still
  // DOOR32.SYS, and DOOR.SYS stays itself though its first line is the 2 of the other format. For
  // other names the first line decides, and an empty file stays unknown.
  EXPECT_EQ(DropFileKindOf("/bbs/node1/door32.sys", "junk"), DropFileKind::kDoor32Sys);
  EXPECT_EQ(DropFileKindOf("DOOR.SYS", "2\r\n"), DropFileKind::kDoorSys);
  EXPECT_EQ(DropFileKindOf("dropfile", "2\r\n5\r\n"), DropFileKind::kDoor32Sys);
  EXPECT_EQ(DropFileKindOf("dropfile", "COM1:\r\n"), DropFileKind::kDoorSys);
  EXPECT_EQ(DropFileKindOf("dropfile", "hello\r\n"), DropFileKind::kUnknown);
  EXPECT_EQ(DropFileKindOf("dropfile", ""), DropFileKind::kUnknown);
}

TEST(RaNodeTest, TheCallersRecordAndDropFiles) {
  DropFileRead r = ReadDoor32Sys(DropFileText(kDoor32));
  ASSERT_TRUE(r.ok);
  ExitInfoRecord e = MakeCallerRecord(r.caller, true, "12:34");
  EXPECT_EQ(e.BaudRate(), 65535);  // 115200 does not fit the field
  // DORINFO1.DEF is text: it says the line's own speed.
  EXPECT_NE(DorInfoText(r.caller, true).find("\r\nCOM1\r\n115200 BAUD,N,8,1\r\n"), std::string::npos)
      << DorInfoText(r.caller, true);
  EXPECT_EQ(e.UserName(), "Jane Q Caller");
  EXPECT_EQ(e.UserHandle(), "JQ");
  EXPECT_EQ(e.SecurityLevel(), 110);
  EXPECT_EQ(e.TimeLeft(), 42);
  EXPECT_EQ(e.UserAttributes() & 0x08, 0x08);
  EXPECT_EQ(e.UserAttributes2() & 0x02, 0);
  EXPECT_EQ(e.UserRecordNumber(), 16);
  EXPECT_EQ(e.TimeOfCreation(), "12:34");
  // A socket whose BBS writes speed 0 is still a remote call; a local one is 0.
  r.caller.baud = 0;
  EXPECT_EQ(MakeCallerRecord(r.caller, true, "12:34").BaudRate(), 38400);
  EXPECT_EQ(MakeCallerRecord(r.caller, false, "12:34").BaudRate(), 0);
  r.caller.emulation = Emulation::kAvatar;
  EXPECT_EQ(MakeCallerRecord(r.caller, true, "12:34").UserAttributes2() & 0x02, 0x02);

  const std::string dorinfo = DorInfoText(r.caller, true);
  EXPECT_EQ(dorinfo,
            "Some BBS 1.0\r\nSysop\r\n\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nJane\r\nQ Caller\r\n\r\n2\r\n110\r\n42\r\n");
  EXPECT_EQ(DorInfoText(r.caller, false).substr(0, 25), "Some BBS 1.0\r\nSysop\r\n\r\nCO");
  EXPECT_NE(DorInfoText(r.caller, false).find("\r\nCOM0\r\n"), std::string::npos);
  // A 1Ah in a field of the drop file would end DORINFO1.DEF for the door
  // before the port's line: it is written as a blank.
  BbsCaller odd = r.caller;
  odd.bbs_name = "Some\x1A" "BBS";
  odd.city = "Ca\x1Amelot";
  EXPECT_EQ(DorInfoText(odd, true),
            "Some BBS\r\nSysop\r\n\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nJane\r\nQ Caller\r\nCa melot\r\n2\r\n110\r\n42\r\n");

  ConfigRecord c = MakeNodeConfig("S:\\", "L:\\RA.LOG");
  EXPECT_EQ(c.VersionId(), 0x0200);
  EXPECT_TRUE(c.MultiNode());
  EXPECT_EQ(c.SystemPath(), "S:\\");
  EXPECT_EQ(c.LogFileName(), "L:\\RA.LOG");

  UserOnRecord u = MakeUserOnEntry(r.caller);
  EXPECT_EQ(u.Name(), "Jane Q Caller");
  EXPECT_EQ(u.Line(), 3);
}

}  // namespace
}  // namespace vesk
