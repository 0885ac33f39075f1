#include "output/byte_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk {
namespace {

constexpr uint8_t kBacktickMark = 1;
constexpr uint8_t kControlMark = 2;
constexpr uint8_t kAvatarMark = 4;

ByteTable Table() {
  ByteTable t{};
  t[0x60] = kBacktickMark;
  t[0x01] = kControlMark;
  t[0x06] = kControlMark;
  t[0x16] = kAvatarMark;
  t[0x19] = kAvatarMark;
  return t;
}

// Bytes that are never marked, many of them in the ranges the block compare
// picks out for a closer look (CR, LF, ESC's neighbours, 1Ah, 5Fh and 61h
// beside the backtick), so that every block has candidates to turn down.
const std::string kUnmarked = std::string("a\r\n\x1a_b\x02\x80", 8) + std::string(1, '\0') + "\xff\x1b" + "a";

std::string Filler(size_t n, size_t shift) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(kUnmarked[(i + shift) % kUnmarked.size()]);
  return s;
}

// The first marked byte of every run length up to well past two steps of
// four blocks, at every position and every alignment of the run, with and
// without more marked bytes behind it, is the one the scan finds; a run with
// none gives its length.
TEST(ByteScanTest, FindsTheFirstMarkedByteAtEveryPositionOfEveryLength) {
  const ByteTable table = Table();
  for (size_t n = 0; n <= 140; ++n) {
    for (size_t align = 0; align < 3; ++align) {
      std::string buffer = std::string(align, 'x') + Filler(n, n + align);
      const char* run = buffer.data() + align;
      ASSERT_EQ(ScanForMarked(run, n, table, kBacktickMark | kAvatarMark), n) << "n " << n << " align " << align;
      for (size_t p = 0; p < n; ++p) {
        std::string marked = buffer;
        marked[align + p] = (p % 2 == 0) ? '`' : '\x16';
        if (p + 3 < n) marked[align + p + 3] = '`';
        EXPECT_EQ(ScanForMarked(marked.data() + align, n, table, kBacktickMark | kAvatarMark), p)
            << "n " << n << " align " << align << " at " << p;
      }
    }
  }
}

// A byte marked for a kind the mask leaves out passes like any other, in
// the blocks and in the last bytes of the run alike.
TEST(ByteScanTest, BytesOfKindsOutsideTheMaskPass) {
  const ByteTable table = Table();
  struct Case {
    uint8_t mask;
    size_t first;    // in the whole run
    size_t from_21;  // in the run from byte 21 on
  };
  // 40 bytes: a control code at 5 and 33, an AVATAR code at 20 and 37, a
  // backtick at 38.
  std::string run = Filler(40, 0);
  run[5] = '\x06';
  run[33] = '\x01';
  run[20] = '\x16';
  run[37] = '\x19';
  run[38] = '`';
  const Case cases[] = {
      {kControlMark, 5, 33},
      {kAvatarMark, 20, 37},
      {kBacktickMark, 38, 38},
      {kBacktickMark | kAvatarMark, 20, 37},
      {kBacktickMark | kControlMark, 5, 33},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScanForMarked(run.data(), run.size(), table, c.mask), c.first) << "mask " << int(c.mask);
    EXPECT_EQ(ScanForMarked(run.data() + 21, run.size() - 21, table, c.mask) + 21, c.from_21)
        << "mask " << int(c.mask) << " from 21";
  }
}

}  // namespace
}  // namespace vesk
