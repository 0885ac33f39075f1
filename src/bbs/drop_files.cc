#include "bbs/drop_files.h"

#include <string>

#include "bbs/bbs_config.h"
#include "bbs/dates.h"
#include "bbs/door_log.h"
#include "core/door_state.h"
#include "core/file_io.h"
#include "core/program.h"
#include "output/std_channels.h"
#include "platform/dos.h"
#include "platform/sysop_report.h"

namespace vesk {

namespace dos = platform::dos;

namespace {

// Reads a whole record; false when the read fails or comes short.
bool ReadRecord(dos::File& file, uint8_t* buffer, size_t n) {
  size_t got = 0;
  return file.Read(buffer, n, &got) == dos::kOk && got == n;
}

// The drop files' directory: the node's current directory on a multi-node
// system, else the BBS system directory.
const std::string& DropFileDirectory() {
  return Config().MultiNode() ? Door().CurrentDirectory : Door().SystemDirectory;
}

// The caller's record did not reach EXITINFO.BBS: one log line, and the
// path and the system's reason on standard error.
void RecordNotWrittenBack(const dos::File& file) {
  DoorLog("The caller's record could not be written back to EXITINFO.BBS.");
  platform::ReportFailure("write back the caller's record to", file.ForSysop(), file.Reason());
}

}  // namespace

void ReadExitInfo() {
  DoorState& door = Door();
  dos::File file;
  if (file.Open(door.ExitInfoPath, dos::Access::kRead, dos::Share::kDenyWrite) != dos::kOk) {
    ReportFileFailure("open", file);
    // The console channel, as standard output is before the door opens:
    // read again after a program ran, the message must not reach the caller.
    ConsoleWriteLine("\xFE Error opening EXITINFO.BBS! (READ)");
    EndProgram(0);
  }
  // A shorter file fills only the beginning; the rest keeps what it held.
  ExitInfoRecord& record = ExitInfo();
  ReadOrFail(file, record.data(), ExitInfoRecord::kSize);
  CloseOrFail(file);

  if (record.TimeLeft() == 0) record.SetTimeLeft(1);
  door.AnsiEnabled = (record.UserAttributes() & 0x08) != 0;
  door.AvatarEnabled = (record.UserAttributes2() & 0x02) != 0;
  door.ExitInfoLoaded = true;
}

void WriteBackExitInfo() {
  DoorState& door = Door();
  if (!door.ExitInfoLoaded) EndProgram(0);

  // The BBS's file must be there: it is opened, never created, and only its
  // first record is replaced, so a longer file keeps its further bytes. The
  // open keeps every other program out (deny-all), and the record goes to a
  // new file that takes the old one's name only once it is whole: a full
  // disk leaves the BBS's file as it was.
  dos::File file;
  if (file.Open(door.ExitInfoPath, dos::Access::kReadWrite, dos::Share::kDenyAll) != dos::kOk) {
    // The BBS goes on as if the record had come back: the log and standard
    // error tell the sysop that it did not, and why.
    RecordNotWrittenBack(file);
    // Where the read's message goes: the console channel, also when the
    // write-back comes before a program while the door is open.
    ConsoleWriteLine("Error while opening: " + door.ExitInfoPath + " (Write)");
    ConsoleWriteLine("Please check this out and run again.");
    ConsoleWrite("\a\a\a");
    EndProgram(0);
  }

  ExitInfoRecord& record = ExitInfo();
  record.SetTimeOfCreation(TimeText(false, false));

  auto fail = [&](int rc) {
    RecordNotWrittenBack(file);
    RunError(rc);
  };
  if (int rc = file.Replace(record.data(), ExitInfoRecord::kSize, true); rc != dos::kOk) fail(rc);
  if (int rc = file.Close(); rc != dos::kOk) fail(rc);
}

void ReadDorInfo() {
  DoorState& door = Door();
  DropFileState& state = DropFiles();

  // DORINFO1.DEF is a drop file of the BBS, read once and shared with no one
  // in particular: no sharing restriction.
  dos::File dorinfo;
  if (dorinfo.Open(DropFileDirectory() + "DorInfo1.Def", dos::Access::kRead, dos::Share::kDenyNone) ==
      dos::kOk) {
    // DORINFO1.DEF is a few short lines; what lies past 64 KB is not read.
    const std::vector<std::string> lines = TextLines(ReadAllOrFail(dorinfo, 64 * 1024), 80);
    const std::string line = lines.size() >= 4 ? lines[3] : std::string();
    // Line 4 names the port, "COM1": its fourth character is the digit. With
    // fewer than four lines or a shorter fourth line there is no digit to read;
    // the door then opens no port (0) rather than guess one.
    door.ComPortDigit = line.size() >= 4 ? static_cast<uint8_t>(static_cast<uint8_t>(line[3]) - 48) : 0;
    dorinfo.Close();
  }

  dos::File useron;
  if (useron.Open(door.SystemDirectory + "UserOn.BBS", dos::Access::kRead, dos::Share::kDenyNone) !=
      dos::kOk) {
    return;
  }
  const std::string name = ExitInfo().UserName();
  // No caller's name, no entry: the free lines' entries are empty too, and
  // taking one would make this node another line.
  if (name.empty()) return;
  UserOnRecord record;
  // Every matching entry is taken, so the last one in the file wins; a read
  // error (or a short last entry) ends the scan.
  for (int32_t index = 0; ReadRecord(useron, record.data(), UserOnRecord::kSize); ++index) {
    if (record.Name() == name) {
      door.NodeNumber = record.Line();
      state.UserOnIndex = index;
      state.UserOnEntry = record;
      state.UserOnFound = true;
    }
  }
  useron.Close();
}

void UpdateUserOnEntry() {
  DropFileState& state = DropFiles();
  if (!state.UserOnFound) return;

  const ExitInfoRecord& record = ExitInfo();
  state.UserOnEntry.SetName(record.UserName());
  state.UserOnEntry.SetHandle(record.UserHandle());
  state.UserOnEntry.SetCity(record.UserLocation());

  dos::File file;
  if (file.Open(Door().SystemDirectory + "UserOn.BBS", dos::Access::kReadWrite, dos::Share::kDenyNone) !=
      dos::kOk) {
    return;
  }
  // A failed seek or write is a run-time error, as a failed close is.
  if (int rc = file.Seek(static_cast<uint64_t>(state.UserOnIndex) * UserOnRecord::kSize); rc != dos::kOk) {
    ReportFileFailure("write", file);
    RunError(rc);
  }
  size_t written = 0;
  if (int rc = file.Write(state.UserOnEntry.data(), UserOnRecord::kSize, &written); rc != dos::kOk) {
    ReportFileFailure("write", file);
    RunError(rc);
  }
  if (written != UserOnRecord::kSize) RunError(kErrorDiskWrite);
  CloseOrFail(file);
}

}  // namespace vesk
