#include "session/file_display.h"

#include <memory>
#include <string>

#include "bbs/bbs_config.h"
#include "bbs/drop_files.h"
#include "bbs/language.h"
#include "console/key_input.h"
#include "core/door_state.h"
#include "core/file_io.h"
#include "core/program.h"
#include "output/screen_control.h"
#include "output/std_channels.h"
#include "output/text_channel.h"
#include "platform/dos.h"
#include "platform/fossil.h"
#include "platform/host.h"
#include "serial/fossil_port.h"
#include "util/text.h"

namespace vesk {

namespace {

namespace dos = platform::dos;

constexpr uint16_t kPausePromptNumber = 68;
constexpr size_t kPausePromptCapacity = 80;
// The keys continue, quit and non-stop of the built-in English prompt; they
// stand in for any that a too short prompt lacks.
constexpr std::string_view kDefaultPauseKeys = "YN=";
constexpr size_t kBlockSize = 128;
constexpr uint8_t kLastColumn = 80;
// Displays inside displays (a file code in a shown file) go this deep at most;
// a file that names itself would otherwise nest until the stack overflows. DOS
// itself stops such a chain at about this depth, when its file handles run out.
constexpr uint8_t kMaxDisplayDepth = 16;

constexpr char kBel = '\x07';
constexpr char kBs = '\x08';
constexpr char kLf = '\x0a';
constexpr char kFf = '\x0c';
constexpr char kCr = '\x0d';

bool TryOpen(const std::string& path, dos::File& file) {
  return file.Open(path, dos::Access::kRead, dos::Share::kDenyWrite) == dos::kOk;
}

// The variants of one directory, best first; `rip` only where RIP screens count.
bool TryVariants(const std::string& base, bool rip, dos::File& file) {
  const DoorState& door = Door();
  if (TryOpen(base + ".VSK", file)) return true;
  if (rip && TryOpen(base + ".RIP", file)) return true;
  if (door.AvatarEnabled && TryOpen(base + ".AVT", file)) return true;
  if (door.AnsiEnabled && TryOpen(base + ".ANS", file)) return true;
  return TryOpen(base + ".ASC", file);
}

bool OpenDisplayFile(std::string_view name, dos::File& file) {
  std::string n(name);
  if (n.find_first_of("\\/.") != std::string::npos) return TryOpen(n, file);
  // The language's own screens first, every variant of them, then the door's,
  // the current directory's and the BBS's text files, then the bare name.
  if (TryVariants(AddBackslash(Language().TextDirectory) + n, ExitInfo().RipMode(), file)) return true;
  if (TryVariants(Door().ProgramDirectory + n, false, file)) return true;
  if (TryVariants(n, false, file)) return true;
  if (TryVariants(AddBackslash(Config().TextFilePath()) + n, false, file)) return true;
  return TryOpen(n, file);
}

// Art tools end a screen file with a SAUCE record: 128 bytes beginning
// "SAUCE00", with an optional COMNT block of 64-byte comment lines before it
// (their count is byte 104 of the record) and the end-of-file mark 1Ah before
// both. The record is the tools' data, not text: its binary fields hold bytes
// such as 01h that would act as codes. The screen is what comes before that
// 1Ah. The file's last bytes are read once, when it is opened; a file without
// a record is shown whole, as it is. The file stands at its start again after.
int64_t ShownLength(dos::File& file, int64_t size) {
  constexpr int64_t kRecordSize = 128;
  constexpr std::string_view kRecordId = "SAUCE00";
  constexpr size_t kCommentCountAt = 104;
  constexpr int64_t kCommentLineSize = 64;
  constexpr std::string_view kCommentId = "COMNT";
  constexpr char kEndOfFile = '\x1a';
  if (size < kRecordSize) return size;

  // Reads n bytes at `at`; true when all of them came.
  auto read_at = [&file](int64_t at, char* into, size_t n) {
    size_t got = 0;
    return file.Seek(static_cast<uint64_t>(at)) == dos::kOk && file.Read(into, n, &got) == dos::kOk && got == n;
  };
  int64_t shown = size;
  char record[kRecordSize];
  if (read_at(size - kRecordSize, record, sizeof record) &&
      std::string_view(record, kRecordId.size()) == kRecordId) {
    int64_t block = size - kRecordSize;  // where the record and its comments begin
    const auto comments = static_cast<uint8_t>(record[kCommentCountAt]);
    const int64_t comment_block = block - static_cast<int64_t>(kCommentId.size()) - comments * kCommentLineSize;
    char id[kCommentId.size()];
    if (comments > 0 && comment_block >= 0 && read_at(comment_block, id, sizeof id) &&
        std::string_view(id, sizeof id) == kCommentId) {
      block = comment_block;
    }
    shown = block;
    char mark = 0;
    if (block > 0 && read_at(block - 1, &mark, 1) && mark == kEndOfFile) shown = block - 1;
  }
  if (const int error = file.Seek(0); error != dos::kOk) {
    ReportFileFailure("read", file);
    RunError(error);
  }
  return shown;
}

// The pause question of prompt 68: three keys, a separator, the question.
struct PauseQuestion {
  char proceed = 'Y';
  char quit = 'N';
  char non_stop = '=';
  std::string question;
  size_t erase = 0;   // characters to take back after the answer
  int colour = 7;     // light grey unless the language file gives the prompt a colour
};

PauseQuestion FetchPauseQuestion() {
  // The language file's colour stands in front of the prompt: the keys and the
  // question come after it, and the question is shown in that colour.
  std::string prompt = PromptText(kPausePromptNumber);
  const int colour = TakePromptColour(prompt);
  prompt = Cut(prompt, kPausePromptCapacity);
  PauseQuestion q;
  if (colour >= 0) q.colour = colour;
  // A prompt shorter than its three keys borrows the missing ones from the
  // English default, and one without a question erases nothing: the pause
  // stays answerable and the erase never runs past the question.
  char keys[3];
  for (size_t i = 0; i < 3; ++i) keys[i] = UpCaseChar(i < prompt.size() ? prompt[i] : kDefaultPauseKeys[i]);
  q.proceed = keys[0];
  q.quit = keys[1];
  q.non_stop = keys[2];
  if (prompt.size() > 4) {
    q.question = prompt.substr(4);
    q.erase = prompt.size() - 4;
  }
  return q;
}

enum class PauseAnswer { kContinue, kNonStop, kQuit };

PauseAnswer Pause(const PauseQuestion& q) {
  uint8_t saved = CurrentAttribute();
  StdWrite("`A" + NumberText(q.colour) + ":" + q.question);
  char key;
  for (;;) {
    key = UpCaseChar(ReadDoorKey());
    if (key == '\0') {
      ReadDoorKey();  // the scan code of an extended key: ignored with it
      continue;
    }
    if (key == kCr) key = q.proceed;
    if (key == q.proceed || key == q.quit || key == q.non_stop) break;
  }
  StdWrite("`A" + NumberText(saved) + ":");
  for (size_t i = 0; i < q.erase; ++i) StdWrite("\b \b");
  if (key == q.quit) return PauseAnswer::kQuit;
  if (key == q.non_stop) return PauseAnswer::kNonStop;
  return PauseAnswer::kContinue;
}

void EndOuterDisplay() {
  FileDisplayState& display_state = FileDisplay();
  SetStopKeys("");
  FlushKeys();
  display_state.DisplayActive = false;
}

// The file in blocks of up to 128 bytes, as the display hands them on, read
// from the disk in larger pieces: one system call per 32 KB, not per block.
// The buffer is on the heap: displays nest (a file shown from a file).
class BlockReader {
 public:
  std::string_view Next(dos::File& file) {
    if (pos_ == end_) {
      size_t got = 0;
      if (int error = file.Read(buffer_.get(), kReadSize, &got); error != dos::kOk) {
        ReportFileFailure("read", file);
        RunError(error);
      }
      pos_ = 0;
      end_ = got;
      if (got == 0) return {};
    }
    size_t n = end_ - pos_ < kBlockSize ? end_ - pos_ : kBlockSize;
    std::string_view block(buffer_.get() + pos_, n);
    pos_ += n;
    return block;
  }

 private:
  static constexpr size_t kReadSize = 32 * 1024;
  std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kReadSize);
  size_t pos_ = 0, end_ = 0;
};

}  // namespace

uint8_t DisplayFile(std::string_view name, std::string_view keys, uint8_t paging) {
  FileDisplayState& display_state = FileDisplay();
  const bool nested = display_state.DisplayActive;
  display_state.DisplayActive = true;
  display_state.DisplayPaging = paging;

  dos::File file;
  if (display_state.DisplayDepth >= kMaxDisplayDepth || !OpenDisplayFile(name, file)) {
    display_state.DisplayActive = nested;
    return 1;
  }
  ++display_state.DisplayDepth;
  struct Leave {
    ~Leave() { --FileDisplay().DisplayDepth; }
  } leave;
  const int64_t size = ShownLength(file, file.Size());
  int64_t offset = 0;

  const PauseQuestion question = FetchPauseQuestion();
  if (!nested) SetStopKeys(keys);

  // A screen of 0 or 1 lines leaves no room for text before the question
  // (the walk could never move on): such a caller gets no pauses at all.
  const uint16_t screen_length = ExitInfo().ScreenLength();
  bool pausing = paging != 0 && screen_length >= 2;

  BlockReader reader;
  std::string pending;
  uint8_t line = 1;  // one byte each: a screen longer than 255 lines never pauses
  uint8_t column = 1;
  for (;;) {
    if (offset >= size && pending.empty()) break;
    if (!keys.empty() && StopKeyPressed()) break;
    if (pending.empty()) {
      std::string_view block = reader.Next(file);
      if (block.empty()) {
        offset = size;  // the file got shorter while shown: its end is here
        continue;
      }
      // Nothing of a SAUCE record: the block ends where the screen does.
      if (static_cast<int64_t>(block.size()) > size - offset) block = block.substr(0, static_cast<size_t>(size - offset));
      offset += static_cast<int64_t>(block.size());
      if (!pausing) {
        // Unpaused, the block goes out from the reader's buffer as it is.
        StdWrite(block);
        continue;
      }
      pending.assign(block);
    }
    if (!pausing) {
      StdWrite(pending);
      pending.clear();
      continue;
    }
    size_t walked = 0;
    while (walked < pending.size() && line < screen_length) {
      char b = pending[walked++];
      if (column == kLastColumn) {
        // The line wrapped on the screen: this byte starts the next one.
        ++line;
        column = 0;
        continue;
      }
      switch (b) {
        case kBel: break;
        case kBs:
          if (column > 1) --column;
          break;
        case kLf: ++line; break;
        case kFf:
          line = 0;
          column = 0;
          break;
        case kCr: column = 1; break;
        default: ++column;
      }
    }
    if (walked > 0) {
      StdWrite(std::string_view(pending).substr(0, walked));
      pending.erase(0, walked);
    }
    // Once a stop key has stopped output the question would not be seen, and
    // the pause would read the stop key as a wrong answer and wait for ever:
    // the display runs on to its end unpaused instead (nothing more is shown),
    // and the outermost one takes the key there.
    const bool stopped = !TextChannel().StopKeys.empty() && TextChannel().StopKeys[0] == '\0';
    if (line == screen_length && stopped) pausing = false;
    if (line == screen_length && pausing) {
      switch (Pause(question)) {
        case PauseAnswer::kContinue: line = 1; break;
        case PauseAnswer::kNonStop: pausing = false; break;
        case PauseAnswer::kQuit:
          file.Close();
          if (!nested) EndOuterDisplay();
          return 2;
      }
    }
  }

  file.Close();
  uint8_t result = 0;
  if (!keys.empty() && StopKeyPressed() && !nested) result = static_cast<uint8_t>(TakeStopKey());
  if (!nested) {
    // Until the caller has everything that was sent, or the line drops.
    constexpr uint16_t kMask = platform::kStatusOutputEmpty | platform::kStatusCarrier;
    while ((SerialStatus() & kMask) == platform::kStatusCarrier) {
      if (!keys.empty()) {
        if (StopKeyPressed()) break;
      } else {
        // The key poll's turn all the same (keys stay waiting): a caller who
        // stops reading keeps the line from draining for ever, and only the
        // watchdogs and the sysop's hot keys can end that.
        KeyWaiting();
      }
      platform::WaitForInputOrTick();
    }
  }
  if (StopKeyPressed() && !nested) result = static_cast<uint8_t>(TakeStopKey());
  if (!nested) EndOuterDisplay();
  return result;
}

}  // namespace vesk
