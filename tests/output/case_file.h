// Output cases kept as data: a .cases file holds one case after another,
// each a few lines of what stands on the screens before, the bytes written,
// and what both screens must show after. RunOutputCase runs each whole, byte
// by byte and split at every byte; a failure names the file and case, and
// the file and line of the expectation that failed.
//
//   # a comment
//   case: bold yellow on blue from 07h    starts a case
//   emulation: ansi                       plain, ansi (the default), avatar,
//                                         or avatar+ansi (both flags set:
//                                         AVATAR is used)
//
// What stands before the input (in the order given):
//   given row 1: ABC                      text at column 1 of a row, in 07h
//   given row 24 in 70: S                 the same in another attribute (hex)
//   given console text: junk              written by the local console alone,
//                                         at its cursor, in its attribute
//   given cursor: 4,3                     column,row in the window
//   given window: 1,1,80,23               the local console's window
//   given attribute: 1E                   the local attribute (hex)
//   given remote: 1E                      the caller's attribute (hex)
//   given insert mode: on                 AVATAR insert mode on or off
//   given status line                     the status line shown (window rows 1-23)
//   given Door.LocalOnly: on              a field of the door's state, the
//                                         caller's record, the configuration
//                                         or the inline codes (the table in
//                                         NamedFields below): on/off, a
//                                         number, or text
//   given keys: ab\r                      exactly these keys typed on the
//                                         sysop's keyboard
//   given time: 1999-12-21 16:20:05       the clock (the weekday follows)
//   given prompt 37 in 0E: Suspended      prompt 37 of the caller's language
//                                         file, with its colour (hex; none:
//                                         0); the case loads that file
//   given file NEWS.ASC: Hello            a file in the case's own directory
//   given file USERS.BBS 3148 times: u    (lines add up); with a file the
//                                         case runs there, as the current
//                                         directory; $DIR in any value
//                                         stands for that directory
//
// The bytes written:
//   input: \e[1;33;44mX                   bytes written (lines add up)
//   input 120 times: 1;                   the bytes written that many times
//   call: MoveCursor 10,6                 a screen-control operation after
//                                         the input: SendAttribute,
//                                         SetForeground HH, SetBackground HH,
//                                         LowIntensity, HighIntensity,
//                                         MoveCursor C,R, ClearToEndOfLine,
//                                         ClearScreen, RepeatChar CH N
//                                         (calls add up, in order)
//
//   whole only: WHY                       the input is written as one request
//                                         only, not also byte by byte and
//                                         split (WHY: what depends on where
//                                         a request starts)
//
// What must hold after:
//   expect row 1: X                       row text without its trailing blanks
//   expect rows 20-25: #####              the same for each row of a range
//   expect cursor: 2,1                    column,row in the window
//   expect attribute: 1E                  the local attribute after
//   expect remote: 1E                     the caller's attribute after
//   expect sent: \e[1;33;44mX             the bytes the caller received
//   expect sent begins: \x16\x08          the first bytes the caller received
//   expect sent 26 times: ab              the bytes the caller received: these,
//                                         that many times over
//   expect cell 1,1 attribute: 1E         a cell's attribute
//   expect cells 1-5,20-25 attribute: 1F  every cell of a rectangle
//   expect insert mode: on                AVATAR insert mode on or off
//   expect beeps: 0                       times the local screen beeped
//   expect keys left: x                   the keys still unread (may be empty)
//   expect dtr: down                      the changes of the caller's DTR line
//                                         in order, up/down (empty: none)
//
// In values, \e is ESC, \r CR, \n LF, \xHH a byte, \\ a backslash; all else
// is taken as it stands, up to the end of the line.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bbs/bbs_config.h"
#include "bbs/drop_files.h"
#include "bbs/language.h"
#include "bbs/language_files.h"
#include "core/door_state.h"
#include "output/local_screen.h"
#include "output/renderer.h"
#include "output/run_cases.h"
#include "output/screen_control.h"
#include "output/sink.h"
#include "platform/clock.h"
#include "session/inline_codes.h"

namespace vesk::testing {

namespace case_file {

inline std::string Unescape(const std::string& text, const std::string& where) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    const char next = text[++i];
    if (next == 'e') {
      out.push_back('\x1b');
    } else if (next == 'r') {
      out.push_back('\r');
    } else if (next == 'n') {
      out.push_back('\n');
    } else if (next == '\\') {
      out.push_back('\\');
    } else if (next == 'x' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      ADD_FAILURE() << where << ": unknown escape \\" << next;
    }
  }
  return out;
}

inline int Hex(const std::string& text) { return std::stoi(text, nullptr, 16); }

// An attribute as the case files write it, for failure messages: "1E".
inline std::string HexByte(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

// "A,B" or "A-B" into two numbers.
inline std::pair<int, int> Pair(const std::string& text, char between) {
  const size_t at = text.find(between);
  if (at == std::string::npos) return {std::stoi(text), std::stoi(text)};
  return {std::stoi(text.substr(0, at)), std::stoi(text.substr(at + 1))};
}

inline bool StartsWith(const std::string& s, const char* prefix, std::string* rest) {
  const std::string p = prefix;
  if (s.compare(0, p.size(), p) != 0) return false;
  *rest = s.substr(p.size());
  return true;
}

// Every "$DIR" in `text` replaced by the case's own directory.
inline std::string WithDirectory(std::string text, const std::string& directory) {
  for (size_t at = text.find("$DIR"); at != std::string::npos; at = text.find("$DIR", at + directory.size()))
    text.replace(at, 4, directory);
  return text;
}

// 0 = Sunday, for a date of the Gregorian calendar.
inline int Weekday(int year, int month, int day) {
  static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 3) year -= 1;
  return (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7;
}

// The fields a case may set with "given Record.Field: value". Each takes the
// value as written (already unescaped, $DIR replaced).
enum class Kind { kFlag, kNumber, kText };
struct NamedField {
  Kind kind;
  std::function<void(const std::string&)> set;
};

inline bool Flag(const std::string& v) { return v == "on"; }
inline long Number(const std::string& v) { return std::stol(v); }

inline const std::map<std::string, NamedField>& NamedFields() {
  static const std::map<std::string, NamedField> fields = {
      {"Door.DoorOpen", {Kind::kFlag, [](const std::string& v) { Door().DoorOpen = Flag(v); }}},
      {"Door.RemoteMuted", {Kind::kFlag, [](const std::string& v) { Door().RemoteMuted = Flag(v); }}},
      {"Door.LocalOnly", {Kind::kFlag, [](const std::string& v) { Door().LocalOnly = Flag(v); }}},
      {"Door.NodeNumber",
       {Kind::kNumber, [](const std::string& v) { Door().NodeNumber = static_cast<uint8_t>(Number(v)); }}},
      {"Door.CurrentDirectory", {Kind::kText, [](const std::string& v) { Door().CurrentDirectory = v; }}},
      {"Config.TextRunCodes", {Kind::kFlag, [](const std::string& v) { Config().SetTextRunCodes(Flag(v)); }}},
      {"Config.MessageBasePath", {Kind::kText, [](const std::string& v) { Config().SetMessageBasePath(v); }}},
      {"ExitInfo.UserName", {Kind::kText, [](const std::string& v) { ExitInfo().SetUserName(v); }}},
      {"ExitInfo.StatusLinePage",
       {Kind::kNumber,
        [](const std::string& v) { ExitInfo().SetStatusLinePage(static_cast<uint8_t>(Number(v))); }}},
      {"ExitInfo.UploadCount",
       {Kind::kNumber, [](const std::string& v) { ExitInfo().SetUploadCount(static_cast<int32_t>(Number(v))); }}},
      {"ExitInfo.DownloadCount",
       {Kind::kNumber, [](const std::string& v) { ExitInfo().SetDownloadCount(static_cast<int32_t>(Number(v))); }}},
      {"ExitInfo.FileGroup",
       {Kind::kNumber, [](const std::string& v) { ExitInfo().SetFileGroup(static_cast<uint16_t>(Number(v))); }}},
      {"InlineCodes.BacktickCodesEnabled",
       {Kind::kFlag, [](const std::string& v) { InlineCodes().BacktickCodesEnabled = Flag(v); }}},
      {"InlineCodes.ControlCodesEnabled",
       {Kind::kFlag, [](const std::string& v) { InlineCodes().ControlCodesEnabled = Flag(v); }}},
      {"InlineCodes.Untrusted", {Kind::kFlag, [](const std::string& v) { InlineCodes().Untrusted = Flag(v); }}},
  };
  return fields;
}

// Checks that a value fits its field's kind, so that a typo fails the load
// instead of quietly setting something else.
inline bool Fits(Kind kind, const std::string& value) {
  if (kind == Kind::kFlag) return value == "on" || value == "off";
  if (kind == Kind::kNumber) {
    size_t used = 0;
    try {
      std::stol(value, &used);
    } catch (...) {
      return false;
    }
    return used == value.size();
  }
  return true;
}

}  // namespace case_file

// The cases of a file under tests/output/cases.
inline std::vector<OutputCase> LoadOutputCases(const std::string& name) {
  using namespace case_file;
  using Step = std::function<void(OutputTest&)>;
  const std::string path = std::string(VESK_TEST_CASES_DIR) + "/" + name;
  std::ifstream in(path);
  std::vector<OutputCase> cases;
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return cases;
  }
  // Setup, operations and checks gathered as lists of steps; each check
  // names the line of its expectation.
  struct Steps {
    std::vector<Step> setup, check, act;
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes (in the order first given)
    std::map<uint16_t, RalPrompt> prompts;                     // the language file's, when any
    bool own_directory = false;
    int line = 0;
  };
  std::vector<Steps> steps;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string where = name + ":" + std::to_string(number);
    if (line.empty() || line[0] == '#') continue;
    std::string rest;
    if (StartsWith(line, "case: ", &rest)) {
      OutputCase c;
      c.name = where + " " + rest;
      cases.push_back(std::move(c));
      steps.emplace_back();
      steps.back().line = number;
      continue;
    }
    if (cases.empty()) {
      ADD_FAILURE() << where << ": a line before the first case";
      continue;
    }
    OutputCase& c = cases.back();
    Steps& s = steps.back();
    if (line.find("$DIR") != std::string::npos) s.own_directory = true;
    if (StartsWith(line, "emulation: ", &rest)) {
      c.emulation = rest == "plain" ? Emulation::kPlain : rest == "ansi" ? Emulation::kAnsi : Emulation::kAvatar;
      if (rest == "avatar+ansi") s.setup.push_back([](OutputTest&) { Door().AnsiEnabled = true; });
      if (rest != "plain" && rest != "ansi" && rest != "avatar" && rest != "avatar+ansi")
        ADD_FAILURE() << where << ": emulation " << rest;
    } else if (StartsWith(line, "given insert mode: ", &rest)) {
      const bool on = rest == "on";
      s.setup.push_back([on](OutputTest&) { Screen().SetInsertMode(on); });
    } else if (StartsWith(line, "call: ", &rest)) {
      const size_t space = rest.find(' ');
      const std::string op = rest.substr(0, space);
      const std::string arg = space == std::string::npos ? "" : rest.substr(space + 1);
      std::function<void()> call;
      if (op == "SendAttribute") call = [] { SendAttribute(); };
      if (op == "LowIntensity") call = [] { LowIntensity(); };
      if (op == "HighIntensity") call = [] { HighIntensity(); };
      if (op == "ClearToEndOfLine") call = [] { ClearToEndOfLine(); };
      if (op == "ClearScreen") call = [] { ClearScreen(); };
      if (op == "SetForeground") call = [a = Hex(arg)] { SetForeground(static_cast<uint8_t>(a)); };
      if (op == "SetBackground") call = [a = Hex(arg)] { SetBackground(static_cast<uint8_t>(a)); };
      if (op == "MoveCursor") {
        const auto [column, row] = Pair(arg, ',');
        call = [column, row] { MoveCursor(static_cast<uint8_t>(column), static_cast<uint8_t>(row)); };
      }
      if (op == "RepeatChar" && arg.size() >= 3 && arg[1] == ' ') {
        const char ch = arg[0];
        const int count = std::stoi(arg.substr(2));
        call = [ch, count] { RepeatChar(ch, static_cast<uint8_t>(count)); };
      }
      if (!call) {
        ADD_FAILURE() << where << ": no such operation: " << rest;
        continue;
      }
      s.act.push_back([call](OutputTest&) { call(); });
    } else if (StartsWith(line, "given row ", &rest)) {
      const size_t colon = rest.find(": ");
      const std::string row_part = rest.substr(0, colon);
      const size_t in_at = row_part.find(" in ");
      const int row = std::stoi(row_part.substr(0, in_at));
      const uint8_t attribute =
          in_at == std::string::npos ? 0x07 : static_cast<uint8_t>(Hex(row_part.substr(in_at + 4)));
      const std::string text = Unescape(rest.substr(colon + 2), where);
      s.setup.push_back([row, attribute, text](OutputTest& t) {
        for (size_t i = 0; i < text.size(); ++i)
          t.host.video.Put(static_cast<int>(i), row - 1, static_cast<uint8_t>(text[i]), attribute);
      });
    } else if (StartsWith(line, "given console text: ", &rest)) {
      const std::string text = Unescape(rest, where);
      s.setup.push_back([text](OutputTest& t) { t.host.console.Write(text.data(), text.size(), CurrentAttribute()); });
    } else if (StartsWith(line, "given cursor: ", &rest)) {
      const auto [column, row] = Pair(rest, ',');
      // The place must lie in the window: a cursor that stayed elsewhere
      // would make the case test something else.
      s.setup.push_back([column, row, where](OutputTest& t) {
        t.host.console.GotoXY(column, row);
        EXPECT_EQ(t.CursorColumn(), column) << where << ": the cursor could not be placed";
        EXPECT_EQ(t.CursorRow(), row) << where << ": the cursor could not be placed";
      });
    } else if (StartsWith(line, "given window: ", &rest)) {
      int left = 0, top = 0, right = 0, bottom = 0;
      if (std::sscanf(rest.c_str(), "%d,%d,%d,%d", &left, &top, &right, &bottom) != 4) {
        ADD_FAILURE() << where << ": expected left,top,right,bottom";
        continue;
      }
      s.setup.push_back([=](OutputTest& t) { t.host.console.SetWindow(left, top, right, bottom); });
    } else if (StartsWith(line, "given attribute: ", &rest)) {
      const int a = Hex(rest);
      s.setup.push_back([a](OutputTest&) { SetLocalAttribute(static_cast<uint8_t>(a)); });
    } else if (StartsWith(line, "given remote: ", &rest)) {
      const int a = Hex(rest);
      s.setup.push_back([a](OutputTest&) { SetRemoteAttribute(static_cast<uint8_t>(a)); });
    } else if (line == "given status line") {
      s.setup.push_back([](OutputTest& t) { t.ShowStatusLine(); });
    } else if (StartsWith(line, "given keys: ", &rest) || line == "given keys:") {
      const std::string keys = line == "given keys:" ? "" : Unescape(rest, where);
      s.setup.push_back([keys](OutputTest& t) {
        t.host.keyboard.keys.clear();
        t.host.keyboard.Type(keys);
      });
    } else if (StartsWith(line, "given time: ", &rest)) {
      platform::DateTime when;
      int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
      if (std::sscanf(rest.c_str(), "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) != 6) {
        ADD_FAILURE() << where << ": expected YYYY-MM-DD HH:MM:SS";
        continue;
      }
      when.year = static_cast<uint16_t>(year);
      when.month = static_cast<uint8_t>(month);
      when.day = static_cast<uint8_t>(day);
      when.weekday = static_cast<uint8_t>(Weekday(year, month, day));
      when.hour = static_cast<uint8_t>(hour);
      when.minute = static_cast<uint8_t>(minute);
      when.second = static_cast<uint8_t>(second);
      s.setup.push_back([when](OutputTest& t) { t.host.clock.Set(when); });
    } else if (StartsWith(line, "given prompt ", &rest)) {
      const size_t colon = rest.find(':');
      const std::string head = rest.substr(0, colon);
      const size_t in_at = head.find(" in ");
      const int prompt = std::stoi(head.substr(0, in_at));
      const int colour = in_at == std::string::npos ? 0 : Hex(head.substr(in_at + 4));
      if (prompt < 1 || prompt > 1000) {
        ADD_FAILURE() << where << ": prompts are numbered 1 to 1000";
        continue;
      }
      const std::string text = colon + 1 < rest.size() ? Unescape(rest.substr(colon + 2), where) : "";
      s.prompts[static_cast<uint16_t>(prompt)] = RalPrompt{static_cast<uint8_t>(colour), text};
      s.own_directory = true;
    } else if (StartsWith(line, "given file ", &rest)) {
      const size_t colon = rest.find(':');
      std::string file = rest.substr(0, colon);
      int times = 1;
      const size_t times_at = file.find(" times");
      if (times_at != std::string::npos) {
        const size_t space = file.rfind(' ', times_at - 1);
        times = std::stoi(file.substr(space + 1, times_at - space - 1));
        file = file.substr(0, space);
      }
      const std::string once = colon + 1 < rest.size() ? Unescape(rest.substr(colon + 2), where) : "";
      std::string bytes;
      for (int i = 0; i < times; ++i) bytes += once;
      auto known = std::find_if(s.files.begin(), s.files.end(), [&](const auto& f) { return f.first == file; });
      if (known == s.files.end()) {
        s.files.emplace_back(file, bytes);
      } else {
        known->second += bytes;
      }
      s.own_directory = true;
    } else if (StartsWith(line, "given ", &rest) && rest.find(": ") != std::string::npos &&
               rest.find('.') < rest.find(": ")) {
      const std::string field = rest.substr(0, rest.find(": "));
      const std::string value = Unescape(rest.substr(rest.find(": ") + 2), where);
      const auto found = NamedFields().find(field);
      if (found == NamedFields().end()) {
        ADD_FAILURE() << where << ": no such field: " << field;
        continue;
      }
      if (!Fits(found->second.kind, value)) {
        ADD_FAILURE() << where << ": not a value for " << field << ": " << value;
        continue;
      }
      const auto set = found->second.set;
      s.setup.push_back([set, value](OutputTest& t) { set(WithDirectory(value, t.case_directory)); });
    } else if (StartsWith(line, "whole only: ", &rest)) {
      c.whole_only = rest;
    } else if (line == "whole only:") {
      ADD_FAILURE() << where << ": a case that cannot be split says why";
    } else if (StartsWith(line, "input: ", &rest)) {
      c.input += Unescape(rest, where);
    } else if (StartsWith(line, "input ", &rest) && rest.find(" times: ") != std::string::npos) {
      const size_t at = rest.find(" times: ");
      const int times = std::stoi(rest.substr(0, at));
      const std::string text = Unescape(rest.substr(at + 8), where);
      for (int i = 0; i < times; ++i) c.input += text;
    } else if (StartsWith(line, "expect row ", &rest) || StartsWith(line, "expect rows ", &rest)) {
      const size_t colon = rest.find(':');
      const auto [first, last] = Pair(rest.substr(0, colon), '-');
      // A row expected empty has nothing after its colon.
      const std::string text = colon + 1 < rest.size() ? Unescape(rest.substr(colon + 2), where) : "";
      s.check.push_back([=](OutputTest& t) {
        for (int r = first; r <= last; ++r)
          EXPECT_EQ(Printable(t.Row(r)), Printable(text)) << where << ": row " << r;
      });
    } else if (StartsWith(line, "expect cursor: ", &rest)) {
      const auto [column, row] = Pair(rest, ',');
      s.check.push_back([=](OutputTest& t) {
        EXPECT_EQ(t.CursorColumn(), column) << where << ": cursor column";
        EXPECT_EQ(t.CursorRow(), row) << where << ": cursor row";
      });
    } else if (StartsWith(line, "expect attribute: ", &rest)) {
      const int a = Hex(rest);
      s.check.push_back([=](OutputTest&) {
        EXPECT_EQ(HexByte(CurrentAttribute()), HexByte(a)) << where << ": attribute";
      });
    } else if (StartsWith(line, "expect remote: ", &rest)) {
      const int a = Hex(rest);
      s.check.push_back([=](OutputTest&) {
        EXPECT_EQ(HexByte(RemoteAttribute()), HexByte(a)) << where << ": remote attribute";
      });
    } else if (StartsWith(line, "expect sent begins: ", &rest)) {
      const std::string begins = Unescape(rest, where);
      s.check.push_back([=](OutputTest& t) {
        EXPECT_EQ(Printable(t.fossil.sent.substr(0, begins.size())), Printable(begins)) << where << ": sent begins";
      });
    } else if (StartsWith(line, "expect sent: ", &rest) || line == "expect sent:") {
      const std::string sent = line == "expect sent:" ? "" : Unescape(rest, where);
      s.check.push_back([=](OutputTest& t) {
        EXPECT_EQ(Printable(t.fossil.sent), Printable(sent)) << where << ": sent";
      });
    } else if (StartsWith(line, "expect sent ", &rest) && rest.find(" times: ") != std::string::npos) {
      const size_t at = rest.find(" times: ");
      const int times = std::stoi(rest.substr(0, at));
      const std::string unit = Unescape(rest.substr(at + 8), where);
      std::string sent;
      for (int i = 0; i < times; ++i) sent += unit;
      s.check.push_back([=](OutputTest& t) {
        EXPECT_EQ(Printable(t.fossil.sent), Printable(sent)) << where << ": sent";
      });
    } else if (StartsWith(line, "expect cell ", &rest) || StartsWith(line, "expect cells ", &rest)) {
      const size_t space = rest.find(' ');
      const std::string area = rest.substr(0, space);
      const size_t comma = area.find(',');
      const auto [c1, c2] = Pair(area.substr(0, comma), '-');
      const auto [r1, r2] = Pair(area.substr(comma + 1), '-');
      const size_t colon = rest.find("attribute: ");
      if (colon == std::string::npos) {
        ADD_FAILURE() << where << ": expected \"attribute: HH\"";
        continue;
      }
      const int a = Hex(rest.substr(colon + 11));
      s.check.push_back([=](OutputTest& t) {
        for (int r = r1; r <= r2; ++r)
          for (int col = c1; col <= c2; ++col)
            EXPECT_EQ(HexByte(t.host.AttrAt(col, r)), HexByte(a)) << where << ": cell " << col << "," << r;
      });
    } else if (StartsWith(line, "expect insert mode: ", &rest)) {
      const bool on = rest == "on";
      s.check.push_back(
          [on, where](OutputTest&) { EXPECT_EQ(Screen().InsertMode(), on) << where << ": insert mode"; });
    } else if (StartsWith(line, "expect beeps: ", &rest)) {
      const int beeps = std::stoi(rest);
      s.check.push_back([=](OutputTest& t) { EXPECT_EQ(t.host.view.beeps, beeps) << where << ": beeps"; });
    } else if (StartsWith(line, "expect keys left: ", &rest) || line == "expect keys left:") {
      const std::string keys = line == "expect keys left:" ? "" : Unescape(rest, where);
      s.check.push_back([=](OutputTest& t) {
        const std::string left(t.host.keyboard.keys.begin(), t.host.keyboard.keys.end());
        EXPECT_EQ(Printable(left), Printable(keys)) << where << ": keys left";
      });
    } else if (StartsWith(line, "expect dtr: ", &rest) || line == "expect dtr:") {
      std::vector<bool> changes;
      std::istringstream words(line == "expect dtr:" ? "" : rest);
      for (std::string w; words >> w;) {
        if (w != "up" && w != "down") ADD_FAILURE() << where << ": up or down, not " << w;
        changes.push_back(w == "up");
      }
      s.check.push_back([=](OutputTest& t) { EXPECT_EQ(t.fossil.dtr_changes, changes) << where << ": DTR changes"; });
    } else {
      ADD_FAILURE() << where << ": not understood: " << line;
    }
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    Steps& s = steps[i];
    if (s.own_directory) {
      // The case's own directory, fresh for every run of it, with its files,
      // and its prompts as the caller's language 1 (LANGUAGE.RA found in the
      // current directory, naming LANG1.RAL there).
      const std::string directory = "case-" + std::to_string(s.line);
      std::vector<std::pair<std::string, std::string>> files = s.files;
      if (!s.prompts.empty()) {
        files.emplace_back("LANG1.RAL", BuildRal(s.prompts.rbegin()->first, s.prompts));
        files.emplace_back("LANGUAGE.RA", LanguageRecordBytes("Cases", "LANG1.RAL"));
      }
      const int prompt_count = s.prompts.empty() ? 0 : s.prompts.rbegin()->first;
      const std::string where = name + ":" + std::to_string(s.line);
      s.setup.insert(s.setup.begin(), [directory, files, prompt_count, where](OutputTest& t) {
        t.EnterCaseDirectory(directory);
        for (const auto& [file, bytes] : files) t.run_dir.Write(directory + "/" + file, bytes);
        if (prompt_count > 0) {
          Door().CurrentDirectory = t.case_directory + "/";
          ExitInfo().SetLanguageNumber(1);
          LoadLanguage();
          EXPECT_EQ(Language().PromptCount, prompt_count) << where << ": the case's language file did not load";
        }
      });
    }
    if (!s.setup.empty()) {
      cases[i].setup = [setup = s.setup](OutputTest& t) {
        for (const auto& step : setup) step(t);
      };
    }
    if (!s.act.empty()) {
      cases[i].act = [act = s.act](OutputTest& t) {
        for (const auto& step : act) step(t);
      };
    }
    if (!s.check.empty()) {
      cases[i].check = [check = s.check](OutputTest& t) {
        for (const auto& step : check) step(t);
      };
    }
  }
  return cases;
}

}  // namespace vesk::testing
