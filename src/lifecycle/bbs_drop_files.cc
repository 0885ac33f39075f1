#include "lifecycle/bbs_drop_files.h"

#include <charconv>
#include <utility>
#include <vector>

#include "core/records.h"  // kMaxTimeLeft

namespace vesk {

namespace {

// A drop file is a few short lines; what lies beyond this is not looked at.
constexpr size_t kMaxBytes = 64 * 1024;
constexpr size_t kMaxLines = 200;

// Lines end in CR LF, LF or a lone CR. Each line's text with blanks at both
// ends removed, and where it starts and ends in the file.
struct Line {
  // A view into the bytes given to SplitLines, which must outlive it.
  std::string_view text;
  size_t begin = 0;
  size_t end = 0;  // the end of the text, before its line end
};

// The lines read, and whether the cap cut the file: `cut` when bytes lie
// beyond kMaxBytes, `last_cut` when the last line read runs on past it.
struct Lines {
  std::vector<Line> lines;
  bool cut = false;
  bool last_cut = false;
};

Lines SplitLines(std::string_view bytes) {
  Lines out;
  std::vector<Line>& lines = out.lines;
  if (bytes.size() > kMaxBytes) {
    out.cut = true;
    // The byte after the cap tells whether the last line read ended there.
    const char next = bytes[kMaxBytes];
    out.last_cut = next != '\r' && next != '\n';
    bytes = bytes.substr(0, kMaxBytes);
  }
  size_t i = 0;
  while (i < bytes.size() && lines.size() < kMaxLines) {
    size_t j = i;
    while (j < bytes.size() && bytes[j] != '\r' && bytes[j] != '\n') ++j;
    lines.push_back({bytes.substr(i, j - i), i, j});
    if (j < bytes.size() && bytes[j] == '\r') ++j;
    if (j < bytes.size() && bytes[j] == '\n') ++j;
    if (j == i) ++j;
    i = j;
  }
  // The last line ends at the cap only when it had no line end before it.
  if (out.last_cut && (lines.empty() || lines.back().end != bytes.size())) out.last_cut = false;
  for (Line& l : lines) {
    while (!l.text.empty() && (l.text.front() == ' ' || l.text.front() == '\t')) l.text.remove_prefix(1);
    while (!l.text.empty() && (l.text.back() == ' ' || l.text.back() == '\t')) l.text.remove_suffix(1);
  }
  return out;
}

// Collects the first fault; later checks then do nothing.
class Reader {
 public:
  Reader(std::string_view bytes, const char* file) : file_(file) {
    Lines split = SplitLines(bytes);
    lines_ = std::move(split.lines);
    cut_ = split.cut;
    last_cut_ = split.last_cut;
  }

  DropFileRead& result() { return result_; }
  bool failed() const { return !result_.error.empty(); }
  size_t count() const { return lines_.size(); }

  // Returns false in every case, so that a check can return it directly. The reason must not be
  // empty, as failed() goes by its text.
  bool Fail(size_t n, std::string why) {
    if (!failed()) {
      result_.line = n;
      result_.error = std::move(why);
    }
    return false;
  }

  // Line n (1-based), which must be there.
  bool Text(size_t n, const char* what, std::string_view* out) {
    if (failed()) return false;
    if (cut_ && (n > lines_.size() || (n == lines_.size() && last_cut_))) {
      return Fail(n, std::string("this line (") + what + ") lies beyond the first " + std::to_string(kMaxBytes / 1024) +
                         " KB of the file, which is all that is read of a " + file_);
    }
    if (n > lines_.size()) {
      return Fail(n, std::string("the file ends before this line (") + what + "); a " + file_ + " has at least " +
                         std::to_string(required_) + " lines");
    }
    *out = lines_[n - 1].text;
    return true;
  }

  // Sets *out only when the whole line is a decimal integer from low to high, both included, so
  // callers can narrow it without loss.
  bool Number(size_t n, const char* what, int64_t low, int64_t high, int64_t* out) {
    std::string_view t;
    if (!Text(n, what, &t)) return false;
    int64_t v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // from_chars takes a minus sign but no plus, and must stop at the line's end: "12a" is
    // refused. A value too large for 64 bits gets this message too.
    if (t.empty() || ec != std::errc() || end != t.data() + t.size()) {
      return Fail(n, std::string(what) + " is not a number: \"" + std::string(t) + "\"");
    }
    if (v < low || v > high) {
      return Fail(n, std::string(what) + " " + std::to_string(v) + " is not between " + std::to_string(low) +
                         " and " + std::to_string(high));
    }
    *out = v;
    return true;
  }

  bool Name(size_t n, const char* what, std::string* out) {
    std::string_view t;
    if (!Text(n, what, &t)) return false;
    if (t.empty()) return Fail(n, std::string(what) + " is empty");
    *out = std::string(t);
    return true;
  }

  // An optional line: empty when the file is shorter.
  std::string Optional(size_t n) const { return n <= lines_.size() ? std::string(lines_[n - 1].text) : std::string(); }

  // Used only in the wording of Text's message; the lines a reader asks for decide what must be
  // there.
  void set_required(size_t n) { required_ = n; }

 private:
  std::vector<Line> lines_;
  bool cut_ = false;
  bool last_cut_ = false;
  const char* file_;
  size_t required_ = 0;
  DropFileRead result_;
};

uint16_t MinutesLeft(int64_t minutes) {
  // The door's own cap: a larger count would read as a time already over.
  return static_cast<uint16_t>(minutes > kMaxTimeLeft ? kMaxTimeLeft : minutes);
}

}  // namespace

DropFileRead ReadDoor32Sys(std::string_view bytes, TimeLeftUnit time_unit) {
  Reader r(bytes, "DOOR32.SYS");
  r.set_required(11);
  BbsCaller& c = r.result().caller;
  int64_t v = 0;
  if (r.Number(1, "the comm type", 0, 2, &v)) c.comm = static_cast<CommType>(v);
  if (r.Number(2, "the comm handle", -1, 65535, &v)) c.handle = static_cast<int>(v);
  if (r.Number(3, "the baud rate", 0, 4'000'000'000LL, &v)) c.baud = static_cast<uint32_t>(v);
  std::string_view t;
  if (r.Text(4, "the BBS name", &t)) c.bbs_name = std::string(t);
  if (r.Number(5, "the user record", 0, 0x7FFFFFFF, &v)) c.user_record = static_cast<int32_t>(v);
  r.Name(6, "the caller's real name", &c.real_name);
  if (r.Text(7, "the caller's alias", &t)) c.alias = std::string(t);
  if (r.Number(8, "the security level", 0, 65535, &v)) c.security = static_cast<uint16_t>(v);
  if (r.Number(9, "the time left", 0, 0x7FFFFFFF, &v)) {
    c.minutes_left = MinutesLeft(time_unit == TimeLeftUnit::kSeconds ? v / 60 : v);
  }
  if (r.Number(10, "the emulation", 0, 4, &v)) {
    static constexpr Emulation kByNumber[] = {Emulation::kAscii, Emulation::kAnsi, Emulation::kAvatar,
                                              Emulation::kRip, Emulation::kAnsi};
    c.emulation = kByNumber[v];
  }
  if (r.Number(11, "the node number", 0, 255, &v)) c.node = static_cast<uint8_t>(v == 0 ? 1 : v);
  if (!r.failed() && c.comm != CommType::kLocal && c.handle < -1) r.Fail(2, "the comm handle is negative");
  r.result().ok = !r.failed();
  return r.result();
}

DropFileRead ReadDoorSys(std::string_view bytes) {
  Reader r(bytes, "DOOR.SYS");
  r.set_required(21);
  BbsCaller& c = r.result().caller;
  std::string_view t;
  if (r.Text(1, "the COM port", &t)) {
    // "COM0:" for a local call, "COM1:" ... for a line; the colon is optional.
    std::string_view port = t;
    if (!port.empty() && port.back() == ':') port.remove_suffix(1);
    // Stays -1 for a wrong prefix or a missing number, so one check below refuses those and bad
    // digits alike. "COM2:" loses its colon, gives 2 and becomes a serial caller; "COM0" gives 0,
    // a local one.
    int n = -1;
    if (port.size() >= 4 && (port.substr(0, 3) == "COM" || port.substr(0, 3) == "com")) {
      auto [end, ec] = std::from_chars(port.data() + 3, port.data() + port.size(), n);
      if (ec != std::errc() || end != port.data() + port.size()) n = -1;
    }
    if (n < 0 || n > 255) {
      r.Fail(1, "the COM port is not COM0: to COM255: \"" + std::string(t) + "\"");
    } else {
      c.com_port = n;
      c.comm = n == 0 ? CommType::kLocal : CommType::kSerial;
    }
  }
  int64_t v = 0;
  // Some BBSes write the speed with a suffix ("38400 BPS"): the number counts.
  if (r.Text(2, "the baud rate", &t)) {
    size_t digits = 0;
    while (digits < t.size() && t[digits] >= '0' && t[digits] <= '9') ++digits;
    uint64_t baud = 0;
    // Only the leading digits are parsed, so "38400 BPS" gives 38400. A line that starts with no
    // digit is refused, as is a number past the limit, which keeps the cast to 32 bits lossless.
    auto [end, ec] = std::from_chars(t.data(), t.data() + digits, baud);
    if (digits == 0 || ec != std::errc() || baud > 4'000'000'000ULL) {
      r.Fail(2, "the baud rate is not a number: \"" + std::string(t) + "\"");
    } else {
      c.baud = static_cast<uint32_t>(baud);
    }
  }
  if (r.Number(4, "the node number", 0, 255, &v)) c.node = static_cast<uint8_t>(v == 0 ? 1 : v);
  r.Name(10, "the caller's name", &c.real_name);
  if (r.Text(11, "the caller's city", &t)) c.city = std::string(t);
  if (r.Number(15, "the security level", 0, 65535, &v)) c.security = static_cast<uint16_t>(v);
  if (r.Number(16, "the number of calls", 0, 0x7FFFFFFF, &v)) c.times_called = static_cast<int32_t>(v);
  if (r.Number(19, "the time left", 0, 0x7FFFFFFF, &v)) c.minutes_left = MinutesLeft(v);
  if (r.Text(20, "the graphics mode", &t)) {
    if (t == "GR") {
      c.emulation = Emulation::kAnsi;
    } else if (t == "NG" || t == "7E") {
      c.emulation = Emulation::kAscii;
    } else if (t == "RIP") {
      c.emulation = Emulation::kRip;
    } else {
      r.Fail(20, "the graphics mode is not GR, NG, 7E or RIP: \"" + std::string(t) + "\"");
    }
  }
  if (r.Number(21, "the page length", 0, 255, &v)) c.screen_length = static_cast<uint16_t>(v);
  // These two cannot fail the read: a shorter file leaves them empty.
  c.sysop_name = r.Optional(35);
  c.alias = r.Optional(36);
  r.result().ok = !r.failed();
  return r.result();
}

DropFileKind DropFileKindOf(std::string_view file_name, std::string_view bytes) {
  size_t slash = file_name.find_last_of("/\\");
  std::string name(slash == std::string_view::npos ? file_name : file_name.substr(slash + 1));
  for (char& ch : name) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
  if (name == "DOOR32.SYS") return DropFileKind::kDoor32Sys;
  if (name == "DOOR.SYS") return DropFileKind::kDoorSys;
  std::vector<Line> lines = SplitLines(bytes.substr(0, 256)).lines;
  if (lines.empty()) return DropFileKind::kUnknown;
  std::string_view first = lines[0].text;
  if (first.size() == 1 && first[0] >= '0' && first[0] <= '2') return DropFileKind::kDoor32Sys;
  if (first.substr(0, 3) == "COM" || first.substr(0, 3) == "com") return DropFileKind::kDoorSys;
  return DropFileKind::kUnknown;
}

std::string DoorSysWithTimeLeft(std::string_view bytes, uint16_t minutes) {
  std::vector<Line> lines = SplitLines(bytes).lines;
  if (lines.size() < 19 || bytes.size() > kMaxBytes) return std::string(bytes);
  // Replaced from the back, so that the earlier line's offsets still hold;
  // the whole line goes, blanks around the number included.
  auto whole = [&](size_t n) { return std::pair<size_t, size_t>(lines[n - 1].begin, lines[n - 1].end); };
  std::string out(bytes);
  auto [b19, e19] = whole(19);
  out.replace(b19, e19 - b19, std::to_string(minutes));
  auto [b18, e18] = whole(18);
  out.replace(b18, e18 - b18, std::to_string(static_cast<uint32_t>(minutes) * 60));
  return out;
}

}  // namespace vesk
