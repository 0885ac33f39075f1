// Finding RemoteAccess and reading its configuration, on real directories:
// where CONFIG.RA and MODEM.RA are looked for, what the door says when they
// are missing or too old, and the security-level table LIMITS.RA.
#include "bbs/bbs_config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "bbs/bbs_fixture.h"
#include "bbs/drop_files.h"
#include "core/door_state.h"
#include "core/program.h"
#include "lifecycle/door.h"
#include "output/std_channels.h"
#include "platform/dos.h"
#include "support/program_end.h"
#include "support/ra_files.h"
#include "support/sim_host.h"
#include "support/stderr_capture.h"
#include "support/temp_dir.h"
#include "util/text.h"

namespace vesk {
namespace {

using testing::Captured;
using testing::EndOf;

namespace dos = platform::dos;
using testing::ReadFile;

// The tests compare these texts with the whole captured output, line ends included. The space
// after \xFE matters in the source too: it ends the hex escape, which would otherwise take in the
// E of "Error" as another hex digit.
const char kNoBbs[] = " \xFE No BBS system detected, halting !\r\n";
const char kIncompatible[] = " \xFE Incompatible Remote Access version\r\n";
const char kNoConfig[] = "\xFE Error opening CONFIG.RA!\r\n";
const char kNoModem[] = "\xFE Error opening MODEM.RA\r\n";

// The door started in `node`, with the RemoteAccess directory `ra` and the
// system directory `sys` that CONFIG.RA names.
class BbsConfigTest : public testing::NodeDirectoryTest {
 protected:
  // The base SetUp has to run first, because the directories used below come from it.
  void SetUp() override {
    NodeDirectoryTest::SetUp();
    ra = dir.MakeDir("ra");
    ASSERT_EQ(getcwd(saved_cwd, sizeof saved_cwd), saved_cwd);
    // CONFIG.RA, MODEM.RA and LIMITS.RA are looked for in the current directory first, so a test
    // that writes into `node` relies on this step.
    ASSERT_EQ(chdir(node.c_str()), 0);
    setenv("RA", ra.c_str(), 1);
    // A mapping of drive E: left in the environment would change how DOS paths resolve; a test
    // that needs one sets it itself.
    unsetenv("VESK_DRIVE_E");
  }
  // The environment and the working directory belong to the whole process, so what stays set here
  // would reach the next test.
  void TearDown() override {
    NodeDirectoryTest::TearDown();
    unsetenv("RA");
    unsetenv("VESK_DRIVE_E");
    (void)chdir(saved_cwd);
  }

  // Its SystemPath names `sys`, so a test can tell by the system directory whether this record was
  // the one read.
  ConfigRecord SysConfig() const { return testing::MakeConfig(sys); }

  std::string ra;
  char saved_cwd[4096];
};

// The two records differ in log name and in system path, so both checks below show which file was
// read.
TEST_F(BbsConfigTest, ConfigInTheCurrentDirectoryWinsOverTheRaDirectory) {
  ConfigRecord here = SysConfig();
  here.SetLogFileName("HERE.LOG");
  ConfigRecord there = testing::MakeConfig(ra);
  there.SetLogFileName("THERE.LOG");
  testing::WriteConfig(node, here);
  testing::WriteConfig(ra, there);
  // MODEM.RA is written below `sys` alone. Had the record from `ra` won, it would be missed and
  // the output would not be empty.
  testing::WriteModem(sys, testing::MakeModem());

  DetectBbs();
  EXPECT_TRUE(Door().ConfigLoaded);
  EXPECT_EQ(Config().LogFileName(), "HERE.LOG");
  EXPECT_EQ(Door().SystemDirectory, AddBackslash(sys));
  EXPECT_EQ(Captured(), "");
}

TEST_F(BbsConfigTest, ConfigOnlyInTheRaDirectoryHandsOverToItsSystemPath) {
  // Found through RA; then SystemPath names the system directory, and MODEM.RA
  // and LIMITS.RA come from there, not from the RA directory.
  testing::WriteConfig(ra, SysConfig());
  ModemRecord ra_modem;
  ra_modem.SetErrorFreeSuffix("/RA-DIR");
  testing::WriteModem(ra, ra_modem);
  ModemRecord sys_modem;
  sys_modem.SetErrorFreeSuffix("/SYS");
  sys_modem.SetSendBreak(true);
  testing::WriteModem(sys, sys_modem);
  // The same level stands in both tables with different values, so 22 minutes and 222 KB can only
  // come from the system directory.
  testing::WriteLimits(ra, {testing::MakeLimits(100, 11, 111)});
  testing::WriteLimits(sys, {testing::MakeLimits(100, 22, 222)});

  DetectBbs();
  EXPECT_TRUE(Door().ConfigLoaded);
  EXPECT_EQ(Door().SystemDirectory, AddBackslash(sys));
  EXPECT_EQ(Modem().ErrorFreeSuffix(), "/SYS");
  EXPECT_TRUE(Modem().SendBreak());

  // This must follow DetectBbs, which sets the system directory where LIMITS.RA is found.
  ApplySecurityLimits(100);
  EXPECT_EQ(ExitInfo().TimeLeft(), 22);
  EXPECT_EQ(ExitInfo().DownloadLimitKb(), 222);
  EXPECT_EQ(Captured(), "");
}

TEST_F(BbsConfigTest, ModemInTheCurrentDirectoryComesFirst) {
  testing::WriteConfig(ra, SysConfig());
  ModemRecord here;
  here.SetErrorFreeSuffix("/HERE");
  // The lower-case name shows that case does not matter in the current directory either.
  testing::WriteModem(node, here, "modem.ra");
  testing::WriteModem(sys, testing::MakeModem());
  DetectBbs();
  EXPECT_EQ(Modem().ErrorFreeSuffix(), "/HERE");
}

TEST_F(BbsConfigTest, ConfigNamedInAnyCaseIsFound) {
  testing::WriteConfig(ra, SysConfig(), "config.ra");
  testing::WriteModem(sys, testing::MakeModem(), "Modem.Ra");
  DetectBbs();
  EXPECT_TRUE(Door().ConfigLoaded);
  EXPECT_EQ(Modem().ErrorFreeSuffix(), "/ARQ");
}

// The round with RA set has to come first, since unsetting the variable is not undone within the
// test.
TEST_F(BbsConfigTest, NoConfigAnywhereMeansNoBbs) {
  for (bool ra_set : {true, false}) {
    SCOPED_TRACE(ra_set ? "RA set" : "RA not set");
    Captured().clear();
    if (!ra_set) unsetenv("RA");
    testing::WriteConfig(sys, SysConfig());  // named by nothing
    // EndOf gives an empty optional when the call returns normally, so a value here means that the
    // door was ended.
    auto end = EndOf(DetectBbs);
    ASSERT_TRUE(end.has_value());
    // Finding no BBS is an orderly end and not a run-time error, hence zero for both codes.
    EXPECT_EQ(end->ExitCode, 0);
    EXPECT_EQ(end->ErrorCode, 0);
    EXPECT_EQ(Captured(), kNoBbs);
    EXPECT_FALSE(Door().ConfigLoaded);
  }
}

TEST_F(BbsConfigTest, AnUnreadableConfigIsReportedThenNoBbs) {
  // CONFIG.RA is read with writers kept out: another program that has it with
  // all access denied, or open for writing, makes it unreadable.
  const std::pair<const char*, dos::Share> holders[] = {{"holder denies all", dos::Share::kDenyAll},
                                                        {"holder writes, denies nothing", dos::Share::kDenyNone}};
  const std::string path = testing::WriteConfig(ra, SysConfig());
  for (auto [what, share] : holders) {
    SCOPED_TRACE(what);
    Captured().clear();
    dos::File holder;
    // The file is written before the holder opens it and stays held while DetectBbs tries to read
    // it.
    ASSERT_EQ(holder.Open(path, dos::Access::kReadWrite, share), dos::kOk);
    auto end = EndOf(DetectBbs);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->ExitCode, 0);
    // Two messages in this order: the failed open is reported first, then the search ends with no
    // configuration and halts the door.
    EXPECT_EQ(Captured(), std::string(kNoConfig) + kNoBbs);
    EXPECT_FALSE(Door().ConfigLoaded);
  }
}

TEST_F(BbsConfigTest, OnlyRemoteAccessTwoOrLaterIsAccepted) {
  // 0x01FF and 0x0200 sit on either side of the limit. 0xFFFF shows that the version is compared
  // unsigned: as a signed 16-bit number it would be -1 and be refused.
  const std::pair<uint16_t, bool> cases[] = {
      {0x0000, false}, {0x0110, false}, {0x01FF, false}, {0x0200, true}, {0x0250, true}, {0xFFFF, true}};
  for (auto [version, accepted] : cases) {
    SCOPED_TRACE(::testing::Message() << "VersionId " << std::hex << version);
    // This state is global, so ConfigLoaded would stay true from the round before. The reset also
    // empties CurrentDirectory, which is therefore set again.
    Door() = {};
    Door().CurrentDirectory = AddBackslash(node);
    BbsConfig() = {};
    Captured().clear();
    ConfigRecord config = SysConfig();
    config.SetVersionId(version);
    testing::WriteConfig(ra, config);
    auto end = EndOf(DetectBbs);
    // True for refused versions as well, because the record is read before its version is judged.
    EXPECT_TRUE(Door().ConfigLoaded);
    if (accepted) {
      EXPECT_FALSE(end.has_value());
      EXPECT_EQ(Captured(), kNoModem);  // no MODEM.RA here: said, and the door goes on
    } else {
      ASSERT_TRUE(end.has_value());
      EXPECT_EQ(end->ExitCode, 0);
      EXPECT_EQ(Captured(), kIncompatible);  // MODEM.RA is not even looked for
    }
  }
}

TEST_F(BbsConfigTest, AMissingModemLeavesZeroModemSettings) {
  testing::WriteConfig(ra, SysConfig());
  Modem().SetSendBreak(true);
  Modem().Clear();  // as OpenDoor leaves it
  DetectBbs();
  EXPECT_EQ(Captured(), kNoModem);
  EXPECT_FALSE(Modem().SendBreak());
  EXPECT_EQ(Modem().ErrorFreeSuffix(), "");
}

TEST_F(BbsConfigTest, ReadBbsConfigWithoutAnyConfigStillTakesTheSystemPath) {
  // Nothing read: SystemPath is that of the zero record, so the system
  // directory becomes empty, and the version 0 stops before MODEM.RA.
  Door().SystemDirectory = AddBackslash(ra);
  // Called directly, because DetectBbs would end the door when no configuration is found. The
  // system directory is filled beforehand so that its becoming empty is seen to be the work of
  // this call.
  ReadBbsConfig();
  EXPECT_EQ(Captured(), kNoConfig);
  EXPECT_EQ(Door().SystemDirectory, "");
  EXPECT_FALSE(Door().ConfigLoaded);
}

TEST_F(BbsConfigTest, MultiNodeDecidesWhereExitInfoIs) {
  for (bool multi : {false, true}) {
    SCOPED_TRACE(multi ? "MultiNode set" : "MultiNode clear");
    BbsConfig() = {};
    // With MultiNode clear, DetectBbs moves this path to the system directory; with it set, the
    // path stays. Without the reset the second round would still hold the path of the first.
    Door().ExitInfoPath = dos::FullPath(Door().CurrentDirectory + "EXITINFO.BBS");
    ConfigRecord config = SysConfig();
    config.SetMultiNode(multi);
    testing::WriteConfig(ra, config);
    testing::WriteModem(sys, testing::MakeModem());
    DetectBbs();
    EXPECT_EQ(Door().ExitInfoPath, dos::FullPath((multi ? AddBackslash(node) : AddBackslash(sys)) + "EXITINFO.BBS"));
  }
}

TEST_F(BbsConfigTest, AShortConfigKeepsTheDefaultsOfTheFieldsItLacks) {
  const std::string bytes = testing::RecordBytes(SysConfig()).substr(0, 1400);  // ends before LogFileName
  testing::WriteBytes(ra + "/CONFIG.RA", bytes);
  // These values must be in place before the read, which replaces only what the file has bytes
  // for. The system path lies within the first 1400 bytes and is still taken from the file.
  Config().SetLogFileName("/door/VESK.LOG");
  Config().SetStatusLineBackground(7);
  testing::WriteModem(sys, testing::MakeModem());
  DetectBbs();
  EXPECT_TRUE(Door().ConfigLoaded);
  EXPECT_EQ(Door().SystemDirectory, AddBackslash(sys));
  EXPECT_EQ(Config().LogFileName(), "/door/VESK.LOG");
  EXPECT_EQ(Config().StatusLineBackground(), 7);
}

// --- the real CONFIG.RA of the 1.x layout -------------------------------------

class RealConfigTest : public BbsConfigTest {
 protected:
  // EXPECT is used because ASSERT cannot stand in a function that returns a value. The size checks
  // in the tests then stop them if the bytes are not a whole record.
  std::string RealConfig() const {
    bool ok = false;
    std::string bytes = ReadFile(VESK_SOURCE_DIR "/tests/fixtures/real/CONFIG.RA-1.x", &ok);
    EXPECT_TRUE(ok) << "the real CONFIG.RA fixture is missing";
    return bytes;
  }
};

TEST_F(RealConfigTest, IsRefusedAsAnIncompatibleVersion) {
  const std::string bytes = RealConfig();
  ASSERT_EQ(bytes.size(), ConfigRecord::kSize);
  testing::WriteBytes(ra + "/CONFIG.RA", bytes);
  auto end = EndOf(DetectBbs);
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->ExitCode, 0);
  EXPECT_EQ(Captured(), kIncompatible);
  // The refused record stays in memory: 0x0110 is below 0x0200, yet it can still be read back.
  EXPECT_EQ(Config().VersionId(), 0x0110);
}

TEST_F(RealConfigTest, RaisedToVersionTwoItsDosPathsResolveThroughTheDriveMapping) {
  std::string bytes = RealConfig();
  ASSERT_EQ(bytes.size(), ConfigRecord::kSize);
  // Only the version is changed, to the lowest one accepted, so the paths and flags tested below
  // are those of the real file.
  ConfigRecord raised = testing::RecordFrom<ConfigRecord>(bytes);
  raised.SetVersionId(0x0200);
  testing::WriteBytes(ra + "/CONFIG.RA", testing::RecordBytes(raised));
  // Drive E: is a host directory holding the BBS tree, names in another case.
  const std::string drive_e = dir.MakeDir("drive-e");
  ModemRecord modem;
  modem.SetErrorFreeSuffix("/V42");
  testing::WriteModem(drive_e + "/bbs", modem, "modem.ra");
  // The mapping has to be set before DetectBbs, which opens MODEM.RA through it.
  setenv("VESK_DRIVE_E", drive_e.c_str(), 1);

  DetectBbs();
  EXPECT_TRUE(Door().ConfigLoaded);
  // The stored path keeps its DOS form; the drive is mapped only when a path is resolved to a host
  // file.
  EXPECT_EQ(Door().SystemDirectory, "E:\\BBS\\");
  EXPECT_EQ(Modem().ErrorFreeSuffix(), "/V42");
  EXPECT_EQ(Config().LogFileName(), "E:\\BBS\\PROBOARD.LOG");
  EXPECT_TRUE(Config().MultiNode());  // EXITINFO.BBS stays in the node directory
  EXPECT_EQ(Door().ExitInfoPath, dos::FullPath(AddBackslash(node) + "EXITINFO.BBS"));
  EXPECT_EQ(Captured(), "");
  // The log file's name resolves below the mapped drive as well.
  int error = 0;
  auto log = dos::ResolvePath(Config().LogFileName(), true, &error);
  ASSERT_TRUE(log.has_value());
  // The existing directory takes the host's spelling, "bbs", while the log file, which this test
  // does not create, keeps the name from the configuration.
  EXPECT_EQ(*log, drive_e + "/bbs/PROBOARD.LOG");
}

TEST_F(RealConfigTest, WithoutTheDriveMappingItsModemIsNotFound) {
  std::string bytes = RealConfig();
  ConfigRecord raised = testing::RecordFrom<ConfigRecord>(bytes);
  raised.SetVersionId(0x0200);
  testing::WriteBytes(ra + "/CONFIG.RA", testing::RecordBytes(raised));
  // SetUp removed the mapping of E:, so MODEM.RA cannot be reached. That is only reported, and
  // DetectBbs returns.
  DetectBbs();
  EXPECT_EQ(Captured(), kNoModem);
}

// --- the sample installation of the demo -------------------------------------

TEST_F(BbsConfigTest, TheSampleBbsIsFoundAndItsCallerRead) {
  const testing::SampleBbs bbs = testing::WriteSampleBbsAndEnvironment(dir.MakeDir("drive-c"));
  ASSERT_EQ(chdir(bbs.node_directory.c_str()), 0);
  // SetUp prepared the door for `node`, but this test moves to the sample's own node directory.
  // Both paths must follow before DetectBbs, which leaves ExitInfoPath alone when MultiNode is
  // set.
  Door().CurrentDirectory = AddBackslash(dos::CurrentDirectory());
  Door().ExitInfoPath = dos::FullPath(Door().CurrentDirectory + "EXITINFO.BBS");

  DetectBbs();
  EXPECT_EQ(Captured(), "");
  EXPECT_EQ(Door().SystemDirectory, "C:\\RA\\");
  EXPECT_TRUE(Config().MultiNode());
  EXPECT_EQ(Modem().ErrorFreeSuffix(), "/ARQ");

  // The caller's data is read after DetectBbs, because that call settles where EXITINFO.BBS is.
  ReadExitInfo();
  ReadDorInfo();
  EXPECT_EQ(Captured(), "");
  EXPECT_EQ(ExitInfo().UserName(), "Sample Caller");
  EXPECT_EQ(ExitInfo().BaudRate(), 0);
  EXPECT_TRUE(Door().AnsiEnabled);
  EXPECT_FALSE(Door().AvatarEnabled);
  EXPECT_EQ(Door().ComPortDigit, 0);  // COM0: a local call
  EXPECT_TRUE(DropFiles().UserOnFound);
  EXPECT_EQ(Door().NodeNumber, 1);

  ApplySecurityLimits(200);
  EXPECT_EQ(ExitInfo().TimeLeft(), 120);
  EXPECT_EQ(ExitInfo().DownloadLimitKb(), 5000);
  // TearDown clears only RA and VESK_DRIVE_E, so the sample's drive variable is removed here.
  unsetenv(bbs.drive_variable.c_str());
}

// --- LIMITS.RA ----------------------------------------------------------------

class LimitsTest : public BbsConfigTest {
 protected:
  // These tests call ApplySecurityLimits without DetectBbs, so the system directory is set by
  // hand. The value 500 marks the fields, so that one left untouched can be told from one that was
  // set.
  void SetUp() override {
    BbsConfigTest::SetUp();
    Door().SystemDirectory = AddBackslash(sys);
    ExitInfo().SetTimeLeft(500);
    ExitInfo().SetDownloadLimitKb(500);
  }
};

TEST_F(LimitsTest, TakesTheHighestLevelNotAboveTheNewOne) {
  // The records are out of order on purpose, so the search must look at all of them. For level 99
  // both 50 and 10 qualify, and the higher gives 50 minutes and 5000 KB.
  testing::WriteLimits(sys, {testing::MakeLimits(50, 50, 5000), testing::MakeLimits(200, 200, 20000),
                             testing::MakeLimits(10, 10, 1000), testing::MakeLimits(100, 100, 10000)});
  struct Case {
    uint16_t level, time_left, download;
  } cases[] = {
      {100, 100, 10000}, {99, 50, 5000}, {10, 10, 1000}, {250, 200, 20000}, {65535, 200, 20000},
      {9, 1, 0},  // below every record: the zero record
      {0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "level " << c.level);
    // With no minutes used, the time left equals the daily limit of the record. The zero record
    // would give 0 minutes, which is raised to 1.
    ExitInfo().SetMinutesUsedToday(0);
    ApplySecurityLimits(c.level);
    EXPECT_EQ(ExitInfo().SecurityLevel(), c.level);
    EXPECT_EQ(ExitInfo().TimeLeft(), c.time_left);
    EXPECT_EQ(ExitInfo().DownloadLimitKb(), c.download);
  }
}

TEST_F(LimitsTest, TimeLeftIsWhatRemainsOfTheDayOrOneMinute) {
  testing::WriteLimits(sys, {testing::MakeLimits(60, 60)});
  // The result is 60 minus the minutes used, but at least 1: 59 used leaves 1, and 60 used would
  // leave 0 and is raised. Negative use adds time: 60 + 32768 = 32828, which no longer fits a
  // signed 16-bit number.
  const std::pair<int16_t, uint16_t> cases[] = {
      {0, 60}, {59, 1}, {60, 1}, {70, 1}, {32767, 1}, {-10, 70}, {-32768, 32828}};
  for (auto [used, expected] : cases) {
    ExitInfo().SetMinutesUsedToday(used);
    ApplySecurityLimits(60);
    EXPECT_EQ(ExitInfo().TimeLeft(), expected) << "used " << used;
  }
}

TEST_F(LimitsTest, ALargeTimeLeftIsHeldAtTheMostACallMayHave) {
  // Above 60000 minutes the next door minute would end the call at once.
  const struct {
    // The sum has to be held wider than 16 bits before it is capped: 65000 + 1000 = 66000 would
    // wrap to 464. The limit itself is allowed, as 59999 + 1 = 60000 shows, and 59999 passes
    // unchanged.
    uint16_t daily;
    int16_t used;
    uint16_t expected;
  } cases[] = {{65000, -1000, 60000}, {65535, -32768, 60000}, {60000, 0, 60000},
               {60001, 0, 60000},     {59999, -1, 60000},     {59999, 0, 59999}};
  for (const auto& c : cases) {
    testing::WriteLimits(sys, {testing::MakeLimits(60, c.daily)});
    ExitInfo().SetMinutesUsedToday(c.used);
    ApplySecurityLimits(60);
    EXPECT_EQ(ExitInfo().TimeLeft(), c.expected) << c.daily << " " << c.used;
  }
}

TEST_F(LimitsTest, TheConnectionSpeedChoosesTheDownloadColumn) {
  LimitsRecord record = testing::MakeLimits(100, 60);
  // Each column holds 1000 plus its own offset, so the result tells which one was read: 2400 baud
  // must give 1008. The first four bytes stay as MakeLimits set them, so that level 100 still
  // matches.
  for (size_t off = 4; off <= 26; off += 2) record.SetU16(off, static_cast<uint16_t>(1000 + off));
  testing::WriteLimits(sys, {record});
  // Speeds are matched exactly, not by range: 2401 does not fall back to the column for 2400 but
  // takes offset 24, as 38400 does. Speed 0, a local call, has the last column, 26.
  const std::pair<uint16_t, size_t> cases[] = {
      {0, 26},     {300, 4},    {1200, 6},   {2400, 8},   {4800, 10},  {7200, 12},   {9600, 14},
      {12000, 16}, {14400, 18}, {16800, 20}, {19200, 22}, {38400, 24}, {57600, 24}, {2401, 24}};
  for (auto [baud, column] : cases) {
    ExitInfo().SetBaudRate(baud);
    ApplySecurityLimits(100);
    EXPECT_EQ(ExitInfo().DownloadLimitKb(), 1000 + column) << "baud " << baud;
  }
}

TEST_F(LimitsTest, TheFirstOfEqualLevelsWins) {
  // Both records for level 100 qualify for 150. A search that replaced its choice on an equal
  // level would end with 90 minutes and 900 KB.
  testing::WriteLimits(sys, {testing::MakeLimits(20, 20), testing::MakeLimits(100, 45, 450),
                             testing::MakeLimits(100, 90, 900)});
  ApplySecurityLimits(150);
  EXPECT_EQ(ExitInfo().TimeLeft(), 45);
  EXPECT_EQ(ExitInfo().DownloadLimitKb(), 450);
}

TEST_F(LimitsTest, TheCurrentDirectoryComesFirst) {
  // `node` is the current directory, so its 33 minutes must win over the 66 in the system
  // directory.
  testing::WriteLimits(node, {testing::MakeLimits(100, 33)});
  testing::WriteLimits(sys, {testing::MakeLimits(100, 66)});
  ApplySecurityLimits(100);
  EXPECT_EQ(ExitInfo().TimeLeft(), 33);
}

TEST_F(LimitsTest, WithoutLimitsOnlyTheLevelChanges) {
  // No LIMITS.RA has been written, which is not an error: the 500s from SetUp stay, and the door
  // goes on.
  ApplySecurityLimits(77);
  EXPECT_EQ(ExitInfo().SecurityLevel(), 77);
  EXPECT_EQ(ExitInfo().TimeLeft(), 500);
  EXPECT_EQ(ExitInfo().DownloadLimitKb(), 500);
}

TEST_F(LimitsTest, ATornLastRecordIsRunTimeError100) {
  // One whole record of 80 bytes, then 40 bytes of a second. The whole one already qualifies for
  // level 50, so the test shows that a broken end is an error even when a usable record comes
  // before it.
  std::string bytes = testing::RecordBytes(testing::MakeLimits(10, 10)) +
                      testing::RecordBytes(testing::MakeLimits(20, 20)).substr(0, 40);
  testing::WriteBytes(sys + "/LIMITS.RA", bytes);
  // The capture must begin before the call, as the message is written while the door ends.
  testing::StderrCapture err;
  auto end = EndOf([] { ApplySecurityLimits(50); });
  ASSERT_TRUE(end.has_value());
  // The sysop learns which file is broken and how, by its host path (RA is
  // a host directory here, joined to the name with a backslash).
  ASSERT_EQ(Door().SystemDirectory, sys + "\\");
  EXPECT_EQ(err.Text(), "vesk: cannot read " + sys +
                            "/LIMITS.RA: the file ends inside a record (its size is no multiple of 80)\n");
  EXPECT_EQ(end->ErrorCode, 100);
  // A run-time error hands its number on as the exit code, unlike the halts in DetectBbs, which
  // end with 0.
  EXPECT_EQ(end->ExitCode, 100);
  EXPECT_TRUE(end->HasLocation);
  EXPECT_EQ(ExitInfo().SecurityLevel(), 0);  // the door ends before the level is set
}

}  // namespace
}  // namespace vesk
