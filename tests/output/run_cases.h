// Table-driven output cases: input bytes, the state before them, and what
// both screens must show after. Each case also runs byte by byte and cut at
// every point into two writes, and must leave exactly the same screens
// (unless it says why its input must stay one write).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "output/render_fixture.h"
#include "output/sink.h"

namespace vesk::testing {

struct OutputCase {
  std::string name;  // for a case from a file: the file and line it starts at, then its name
  std::string input;
  Emulation emulation = Emulation::kAnsi;
  std::function<void(OutputTest&)> setup = nullptr;
  std::vector<std::pair<int, std::string>> rows = {};  // row -> text without trailing blanks
  int attribute = -1;                                   // CurrentAttribute after, -1: not checked
  int remote_attribute = -1;
  int column = -1, row = -1;  // cursor after, relative to the window
  std::optional<std::string> sent = std::nullopt;  // bytes the caller received
  std::function<void(OutputTest&)> check = nullptr;
  // Operations called after the input is written (screen control cases).
  std::function<void(OutputTest&)> act = nullptr;
  // Why the input must stay one write (it depends on where a write request
  // starts); empty: it is also fed byte by byte and split at every byte.
  std::string whole_only = {};
};

inline void RunOutputCase(OutputTest& t, const OutputCase& c) {
  SCOPED_TRACE(c.name);
  auto prepare = [&] {
    t.Reset();
    t.SetEmulation(c.emulation);
    if (c.setup) c.setup(t);
    t.fossil.sent.clear();
  };
  prepare();
  // A case of operations alone writes nothing: an empty write is a request
  // of its own (it polls the keys and may draw the status line).
  if (!c.input.empty()) t.Write(c.input);
  if (c.act) c.act(t);
  for (const auto& [row, text] : c.rows) {
    EXPECT_EQ(Printable(t.Row(row)), Printable(text)) << "row " << row;
  }
  if (c.attribute >= 0) {
    EXPECT_EQ(CurrentAttribute(), c.attribute);
  }
  if (c.remote_attribute >= 0) {
    EXPECT_EQ(RemoteAttribute(), c.remote_attribute);
  }
  if (c.column >= 0) {
    EXPECT_EQ(t.CursorColumn(), c.column);
  }
  if (c.row >= 0) {
    EXPECT_EQ(t.CursorRow(), c.row);
  }
  if (c.sent) {
    EXPECT_EQ(Printable(t.fossil.sent), Printable(*c.sent));
  }
  if (c.check) c.check(t);
  const ScreenSnapshot whole = t.Snapshot();
  if (!c.whole_only.empty()) return;

  prepare();
  for (char b : c.input) t.Write(std::string_view(&b, 1));
  if (c.act) c.act(t);
  EXPECT_EQ(t.Snapshot(), whole) << "fed byte by byte";

  for (size_t k = 1; k < c.input.size(); ++k) {
    prepare();
    t.Write(std::string_view(c.input).substr(0, k));
    t.Write(std::string_view(c.input).substr(k));
    if (c.act) c.act(t);
    EXPECT_EQ(t.Snapshot(), whole) << "split after byte " << k;
  }
}

}  // namespace vesk::testing
