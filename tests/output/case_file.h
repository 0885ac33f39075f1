// Output cases kept as data: a .cases file holds one case after another,
// each a few lines of what stands on the screens before, the bytes written,
// and what both screens must show after. RunOutputCase runs each whole, byte
// by byte and split at every byte; a failure names the file, the line of the
// expectation and the case.
//
//   # a comment
//   case: bold yellow on blue from 07h       starts a case
//   emulation: ansi                          plain, ansi (the default) or avatar
//   given row 1: ABC                         text at column 1 of a row, in 07h
//   given cursor: 4,3                        column,row in the window
//   given attribute: 1E                      the local attribute (hex)
//   given remote: 1E                         the caller's attribute (hex)
//   given status line                        the status line shown (window rows 1-23)
//   input: \e[1;33;44mX                      bytes written (lines add up)
//   input 120 times: 1;                      the bytes written that many times
//   expect row 1: X                          row text without its trailing blanks
//   expect rows 20-25: #####                 the same for each row of a range
//   expect cursor: 2,1                       column,row in the window
//   expect attribute: 1E                     the local attribute after
//   expect remote: 1E                        the caller's attribute after
//   expect sent: \e[1;33;44mX                the bytes the caller received
//   expect cell 1,1 attribute: 1E            a cell's attribute
//   expect cells 1-5,20-25 attribute: 1F     every cell of a rectangle
//   expect insert mode: on                   AVATAR insert mode on or off
//   given insert mode: on                    the same before
//   emulation: avatar+ansi                   both flags set (AVATAR is used)
//   call: MoveCursor 10,6                    a screen-control operation after
//                                            the input: SendAttribute,
//                                            SetForeground HH, SetBackground HH,
//                                            LowIntensity, HighIntensity,
//                                            MoveCursor C,R, ClearToEndOfLine
//
// In values, \e is ESC, \xHH a byte, \\ a backslash; all else is taken as it
// stands, up to the end of the line.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "output/renderer.h"
#include "output/run_cases.h"
#include "output/screen_control.h"
#include "output/sink.h"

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

}  // namespace case_file

// The cases of a file under tests/output/cases.
inline std::vector<OutputCase> LoadOutputCases(const std::string& name) {
  using namespace case_file;
  const std::string path = std::string(VESK_TEST_CASES_DIR) + "/" + name;
  std::ifstream in(path);
  std::vector<OutputCase> cases;
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return cases;
  }
  // Setup and checks gathered as lists of steps, each with its line.
  struct Steps {
    std::vector<std::function<void(OutputTest&)>> setup, check, act;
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
      continue;
    }
    if (cases.empty()) {
      ADD_FAILURE() << where << ": a line before the first case";
      continue;
    }
    OutputCase& c = cases.back();
    Steps& s = steps.back();
    if (StartsWith(line, "emulation: ", &rest)) {
      c.emulation = rest == "plain" ? Emulation::kPlain : rest == "ansi" ? Emulation::kAnsi : Emulation::kAvatar;
      if (rest == "avatar+ansi") s.setup.push_back([](OutputTest&) { Door().AnsiEnabled = true; });
      if (rest != "plain" && rest != "ansi" && rest != "avatar" && rest != "avatar+ansi")
        ADD_FAILURE() << where << ": emulation " << rest;
    } else if (StartsWith(line, "given insert mode: ", &rest)) {
      const bool on = rest == "on";
      s.setup.push_back([on](OutputTest&) { Sink().AvatarInsertMode = on; });
    } else if (StartsWith(line, "call: ", &rest)) {
      const size_t space = rest.find(' ');
      const std::string op = rest.substr(0, space);
      const std::string arg = space == std::string::npos ? "" : rest.substr(space + 1);
      std::function<void()> call;
      if (op == "SendAttribute") call = [] { SendAttribute(); };
      if (op == "LowIntensity") call = [] { LowIntensity(); };
      if (op == "HighIntensity") call = [] { HighIntensity(); };
      if (op == "ClearToEndOfLine") call = [] { ClearToEndOfLine(); };
      if (op == "SetForeground") call = [a = Hex(arg)] { SetForeground(static_cast<uint8_t>(a)); };
      if (op == "SetBackground") call = [a = Hex(arg)] { SetBackground(static_cast<uint8_t>(a)); };
      if (op == "MoveCursor") {
        const auto [column, row] = Pair(arg, ',');
        call = [column, row] { MoveCursor(static_cast<uint8_t>(column), static_cast<uint8_t>(row)); };
      }
      if (!call) {
        ADD_FAILURE() << where << ": no such operation: " << op;
        continue;
      }
      s.act.push_back([call](OutputTest&) { call(); });
    } else if (StartsWith(line, "given row ", &rest)) {
      const size_t colon = rest.find(": ");
      const int row = std::stoi(rest.substr(0, colon));
      const std::string text = Unescape(rest.substr(colon + 2), where);
      s.setup.push_back([row, text](OutputTest& t) {
        for (size_t i = 0; i < text.size(); ++i)
          t.host.video.Put(static_cast<int>(i), row - 1, static_cast<uint8_t>(text[i]), 0x07);
      });
    } else if (StartsWith(line, "given cursor: ", &rest)) {
      const auto [column, row] = Pair(rest, ',');
      s.setup.push_back([column, row](OutputTest& t) { t.host.console.GotoXY(column, row); });
    } else if (StartsWith(line, "given attribute: ", &rest)) {
      const int a = Hex(rest);
      s.setup.push_back([a](OutputTest&) { Sink().LocalAttribute = static_cast<uint8_t>(a); });
    } else if (StartsWith(line, "given remote: ", &rest)) {
      const int a = Hex(rest);
      s.setup.push_back([a](OutputTest&) { Sink().RemoteAttribute = static_cast<uint8_t>(a); });
    } else if (line == "given status line") {
      s.setup.push_back([](OutputTest& t) { t.ShowStatusLine(); });
    } else if (StartsWith(line, "input: ", &rest)) {
      c.input += Unescape(rest, where);
    } else if (StartsWith(line, "input ", &rest) && rest.find(" times: ") != std::string::npos) {
      const size_t at = rest.find(" times: ");
      const int times = std::stoi(rest.substr(0, at));
      const std::string text = Unescape(rest.substr(at + 8), where);
      for (int i = 0; i < times; ++i) c.input += text;
    } else if (StartsWith(line, "expect row ", &rest) || StartsWith(line, "expect rows ", &rest)) {
      const size_t colon = rest.find(": ");
      const auto [first, last] = Pair(rest.substr(0, colon), '-');
      // A row expected empty has nothing after its colon.
      const std::string text = colon == std::string::npos ? "" : Unescape(rest.substr(colon + 2), where);
      for (int r = first; r <= last; ++r) c.rows.emplace_back(r, text);
    } else if (StartsWith(line, "expect cursor: ", &rest)) {
      const auto [column, row] = Pair(rest, ',');
      c.column = column;
      c.row = row;
    } else if (StartsWith(line, "expect attribute: ", &rest)) {
      c.attribute = Hex(rest);
    } else if (StartsWith(line, "expect remote: ", &rest)) {
      c.remote_attribute = Hex(rest);
    } else if (StartsWith(line, "expect sent: ", &rest)) {
      c.sent = Unescape(rest, where);
    } else if (line == "expect sent:") {
      c.sent = "";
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
          for (int col = c1; col <= c2; ++col) EXPECT_EQ(t.host.AttrAt(col, r), a) << where << ": cell " << col << "," << r;
      });
    } else if (StartsWith(line, "expect insert mode: ", &rest)) {
      const bool on = rest == "on";
      s.check.push_back([on, where](OutputTest&) { EXPECT_EQ(Sink().AvatarInsertMode, on) << where; });
    } else {
      ADD_FAILURE() << where << ": not understood: " << line;
    }
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    if (!steps[i].setup.empty()) {
      cases[i].setup = [setup = steps[i].setup](OutputTest& t) {
        for (const auto& step : setup) step(t);
      };
    }
    if (!steps[i].act.empty()) {
      cases[i].act = [act = steps[i].act](OutputTest& t) {
        for (const auto& step : act) step(t);
      };
    }
    if (!steps[i].check.empty()) {
      cases[i].check = [check = steps[i].check](OutputTest& t) {
        for (const auto& step : check) step(t);
      };
    }
  }
  return cases;
}

}  // namespace vesk::testing
