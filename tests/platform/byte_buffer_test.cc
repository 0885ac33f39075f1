// The transmit and wire buffers' bytes, held beside a plain vector doing the
// same: every step leaves both holding the same bytes, across every growth.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "platform/link_backend.h"

namespace vesk::platform {
namespace {

std::vector<uint8_t> Held(const ByteBuffer& b) {
  return b.size() == 0 ? std::vector<uint8_t>{} : std::vector<uint8_t>(b.data(), b.data() + b.size());
}

// Blocks numbered from `from` on, so that a byte copied to the wrong place
// or lost in a growth shows.
std::vector<uint8_t> Block(size_t n, uint8_t from) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(from + i);
  return v;
}

TEST(ByteBufferTest, HoldsWhatAVectorHoldsThroughAppendsGrowthAndErasure) {
  struct Step {
    char op;  // a: append n, x: extend by n and fill, p: push_back, e: erase_front n, c: clear, r: reserve n
    size_t n;
  };
  const Step steps[] = {
      {'a', 0},  {'p', 1},  {'a', 1},    {'a', 3},   {'a', 13}, {'p', 1}, {'a', 40}, {'e', 5},
      {'a', 128}, {'e', 0}, {'r', 1000}, {'a', 900}, {'e', 60}, {'p', 1}, {'a', 2000},
      {'e', 3000}, {'c', 0}, {'a', 7},   {'r', 2},   {'a', 4096}, {'x', 0}, {'x', 9}, {'x', 9000},
      {'e', 100}, {'x', 1},
  };
  ByteBuffer buffer;
  std::vector<uint8_t> model;
  uint8_t next = 1;
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    if (s.op == 'a') {
      const std::vector<uint8_t> block = Block(s.n, next);
      buffer.append(block.data(), block.size());
      model.insert(model.end(), block.begin(), block.end());
      next = static_cast<uint8_t>(next + s.n);
    } else if (s.op == 'x') {
      const std::vector<uint8_t> block = Block(s.n, next);
      uint8_t* at = buffer.extend(s.n);
      for (size_t k = 0; k < s.n; ++k) at[k] = block[k];
      model.insert(model.end(), block.begin(), block.end());
      next = static_cast<uint8_t>(next + s.n);
    } else if (s.op == 'p') {
      buffer.push_back(next);
      model.push_back(next++);
    } else if (s.op == 'e') {
      const size_t n = s.n < model.size() ? s.n : model.size();
      buffer.erase_front(n);
      model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(n));
    } else if (s.op == 'c') {
      buffer.clear();
      model.clear();
    } else {
      buffer.reserve(s.n);
    }
    ASSERT_EQ(buffer.size(), model.size()) << "step " << i;
    EXPECT_EQ(buffer.empty(), model.empty()) << "step " << i;
    ASSERT_EQ(Held(buffer), model) << "step " << i;
  }
}

TEST(ByteBufferTest, SwapTradesTheBytesAndTheRoomForThem) {
  ByteBuffer a, b;
  const std::vector<uint8_t> one = Block(300, 1), two = Block(5, 200);
  a.append(one.data(), one.size());
  b.append(two.data(), two.size());
  a.swap(b);
  EXPECT_EQ(Held(a), two);
  EXPECT_EQ(Held(b), one);
  // Each goes on growing from what it holds now.
  const std::vector<uint8_t> more = Block(1000, 50);
  a.append(more.data(), more.size());
  std::vector<uint8_t> expected = two;
  expected.insert(expected.end(), more.begin(), more.end());
  EXPECT_EQ(Held(a), expected);
  EXPECT_EQ(Held(b), one);
}

}  // namespace
}  // namespace vesk::platform
