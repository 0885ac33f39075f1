#include "lifecycle/drop_files.h"

#include <string>

#include "bbs/dates.h"
#include "lifecycle/bbs_config.h"
#include "lifecycle/door_state.h"
#include "lifecycle/program.h"
#include "output/std_channels.h"
#include "platform/dos.h"

namespace vesk {

namespace dos = platform::dos;

namespace {

DropFileState drop_file_state;

// Reads up to n bytes, as many as the file holds; a read error is a run-time error.
size_t ReadUpTo(dos::File& file, uint8_t* buffer, size_t n) {
  size_t total = 0;
  while (total < n) {
    size_t got = 0;
    if (int rc = file.Read(buffer + total, n - total, &got); rc != dos::kOk) RunError(rc);
    if (got == 0) break;
    total += got;
  }
  return total;
}

// Reads a whole record, or reports how far it came (a record read that comes
// short or fails is not finished).
bool ReadRecord(dos::File& file, uint8_t* buffer, size_t n) {
  size_t total = 0;
  while (total < n) {
    size_t got = 0;
    if (file.Read(buffer + total, n - total, &got) != dos::kOk || got == 0) return false;
    total += got;
  }
  return true;
}

void CloseOrFail(dos::File& file) {
  if (int rc = file.Close(); rc != dos::kOk) RunError(rc);
}

// The drop files' directory: the node's current directory on a multi-node
// system, else the BBS system directory.
const std::string& DropFileDirectory() {
  return Config().MultiNode() ? Door().CurrentDirectory : Door().SystemDirectory;
}

// DORINFO1.DEF read as a text file: lines end at CR or LF (a CR LF pair is one
// end), Ctrl-Z ends the text, and a line longer than 80 characters is cut and
// the rest of it skipped.
class TextLines {
 public:
  explicit TextLines(std::string text) : text_(std::move(text)) {
    if (size_t eof = text_.find('\x1A'); eof != std::string::npos) text_.resize(eof);
  }
  // The next line (empty at the end of the text, as a text-file read gives).
  std::string Next() {
    size_t end = text_.find_first_of("\r\n", pos_);
    if (end == std::string::npos) end = text_.size();
    std::string line = text_.substr(pos_, end - pos_).substr(0, 80);
    pos_ = end;
    if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
    return line;
  }

 private:
  std::string text_;
  size_t pos_ = 0;
};

}  // namespace

DropFileState& DropFiles() { return drop_file_state; }

void ReadExitInfo() {
  DoorState& door = Door();
  dos::File file;
  if (file.Open(door.ExitInfoPath, dos::Access::kRead, dos::Share::kDenyWrite) != dos::kOk) {
    StdWriteLine("\xFE Error opening EXITINFO.BBS! (READ)");
    EndProgram(0);
  }
  // A shorter file fills only the beginning; the rest keeps what it held.
  ExitInfoRecord& record = ExitInfo();
  ReadUpTo(file, record.data(), ExitInfoRecord::kSize);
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
  // first record is overwritten, so a longer file keeps its further bytes.
  dos::File file;
  if (file.Open(door.ExitInfoPath, dos::Access::kReadWrite, dos::Share::kDenyAll) != dos::kOk) {
    StdWriteLine("Error while opening: " + door.ExitInfoPath + " (Write)");
    StdWriteLine("Please check this out and run again.");
    StdWrite("\a\a\a");
    EndProgram(0);
  }

  ExitInfoRecord& record = ExitInfo();
  record.SetTimeOfCreation(TimeText(false, false));

  if (int rc = file.Seek(0); rc != dos::kOk) RunError(rc);
  size_t written = 0;
  if (int rc = file.Write(record.data(), ExitInfoRecord::kSize, &written); rc != dos::kOk) RunError(rc);
  if (written != ExitInfoRecord::kSize) RunError(kErrorDiskWrite);
  CloseOrFail(file);
}

void ReadDorInfo() {
  DoorState& door = Door();
  DropFileState& state = DropFiles();

  // DORINFO1.DEF is a drop file of the BBS, read once and shared with no one
  // in particular: no sharing restriction.
  dos::File dorinfo;
  if (dorinfo.Open(DropFileDirectory() + "DorInfo1.Def", dos::Access::kRead, dos::Share::kDenyNone) ==
      dos::kOk) {
    std::string text;
    char buffer[512];
    for (;;) {
      size_t got = 0;
      if (int rc = dorinfo.Read(buffer, sizeof buffer, &got); rc != dos::kOk) RunError(rc);
      if (got == 0) break;
      text.append(buffer, got);
    }
    TextLines lines(std::move(text));
    std::string line;
    for (int i = 0; i < 4; ++i) line = lines.Next();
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
    RunError(rc);
  }
  size_t written = 0;
  if (int rc = file.Write(state.UserOnEntry.data(), UserOnRecord::kSize, &written); rc != dos::kOk) RunError(rc);
  if (written != UserOnRecord::kSize) RunError(kErrorDiskWrite);
  CloseOrFail(file);
}

}  // namespace vesk
