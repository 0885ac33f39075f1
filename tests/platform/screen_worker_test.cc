// The local screen's own thread: records come out whole and in order,
// whichever thread carries them out, however they fall across the ring's
// end, and the door's thread sees all of them once it has synced.
#include "platform/screen_worker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/host.h"
#include "support/sim_host.h"

namespace vesk::platform {
namespace {

// What the draw function saw, in order. Only the thread that holds the
// screen draws, so the hand-over itself orders these writes.
struct Drawn {
  std::string bytes;
  std::vector<std::pair<uint8_t, size_t>> records;  // kind, length
  size_t on_worker = 0;                             // records carried out on the worker's thread
};
Drawn drawn;

void Record(uint8_t kind, const char* bytes, size_t n) {
  drawn.bytes.append(bytes, n);
  drawn.records.emplace_back(kind, n);
  if (OnScreenWorker()) ++drawn.on_worker;
}

class ScreenWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override { drawn = {}; }
  void TearDown() override { UseScreenWorker(false); }
};

// A pattern that shows a lost, doubled or moved byte.
std::string Pattern(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

TEST_F(ScreenWorkerTest, RecordsComeOutWholeAndInOrderAcrossTheRingsEnd) {
  UseScreenWorker(true, 1);
  std::mt19937 rng(7);
  std::string expected;
  size_t offered = 0;
  // Many times the ring, so that it wraps and fills: the door's thread must
  // wait for room and go on.
  while (expected.size() < 6 * kScreenRingBytes) {
    const size_t n = std::uniform_int_distribution<size_t>(1, 3 * kScreenRecordBytes / 2)(rng);
    const std::string bytes = Pattern(n, static_cast<uint32_t>(offered));
    const uint8_t kind = static_cast<uint8_t>(1 + offered % 3);
    ASSERT_TRUE(ScreenWorkerTakes(Record, kind, bytes.data(), bytes.size())) << "record " << offered;
    expected += bytes;
    ++offered;
    // Now and then the door reads the screen back, mid-stream.
    if (offered % 37 == 0) {
      SyncLocalScreen();
      ASSERT_EQ(drawn.bytes.size(), expected.size()) << "after record " << offered;
    }
  }
  SyncLocalScreen();
  ASSERT_EQ(drawn.bytes.size(), expected.size());
  EXPECT_TRUE(drawn.bytes == expected) << "the bytes drawn differ from the bytes offered";
  // A record longer than the longest is split, each piece of its own kind.
  EXPECT_GE(drawn.records.size(), offered);
  for (const auto& [kind, n] : drawn.records) {
    EXPECT_TRUE(kind >= 1 && kind <= 3);
    EXPECT_LE(n, kScreenRecordBytes);
  }
  EXPECT_GT(drawn.on_worker, 0u) << "the worker drew nothing";
}

TEST_F(ScreenWorkerTest, BelowTheWakeMarkTheDoorsThreadDrawsAtOnceUntilTheScreenIsReadBack) {
  UseScreenWorker(true, 100);
  const std::string ten(10, 'x');
  for (int i = 0; i < 9; ++i) EXPECT_FALSE(ScreenWorkerTakes(Record, 1, ten.data(), ten.size())) << i;
  // The tenth makes a screenful's worth shown with no read: from here on
  // the records are queued.
  EXPECT_TRUE(ScreenWorkerTakes(Record, 1, ten.data(), ten.size()));
  EXPECT_TRUE(ScreenWorkerTakes(Record, 2, ten.data(), ten.size()));
  SyncLocalScreen();
  EXPECT_EQ(drawn.bytes, std::string(20, 'x'));
  // A read starts the count again.
  EXPECT_FALSE(ScreenWorkerTakes(Record, 1, ten.data(), ten.size()));
}

TEST_F(ScreenWorkerTest, TurnedOffNothingIsTakenAndTurningOffDrawsTheBacklog) {
  const std::string bytes = Pattern(1000, 1);
  EXPECT_FALSE(ScreenWorkerTakes(Record, 1, bytes.data(), bytes.size()));
  UseScreenWorker(true, 1);
  ASSERT_TRUE(ScreenWorkerTakes(Record, 1, bytes.data(), bytes.size()));
  UseScreenWorker(false);
  EXPECT_EQ(drawn.bytes, bytes);
  EXPECT_FALSE(ScreenWorkerTakes(Record, 1, bytes.data(), bytes.size()));
  // On again after off: a new thread takes over.
  UseScreenWorker(true, 1);
  ASSERT_TRUE(ScreenWorkerTakes(Record, 1, bytes.data(), bytes.size()));
  SyncLocalScreen();
  EXPECT_EQ(drawn.bytes, bytes + bytes);
}

// The console's view belongs to the door's thread: a BEL drawn on the
// worker's thread rings when the screen is taken back, not on the worker.
TEST_F(ScreenWorkerTest, ABellDrawnOnTheWorkersThreadRingsOnTheDoorsThread) {
  testing::SimHost host;
  host.Install();
  std::thread worker_like([&] {
    detail::on_screen_worker = true;
    host.console.WriteByte(0x07, 0x07);
    host.console.WriteByte(0x07, 0x07);
  });
  worker_like.join();
  EXPECT_EQ(host.view.beeps, 0);
  host.console.RingHeldBeeps();
  EXPECT_EQ(host.view.beeps, 2);
  host.console.RingHeldBeeps();
  EXPECT_EQ(host.view.beeps, 2);
  host.console.WriteByte(0x07, 0x07);  // on the door's thread: at once
  EXPECT_EQ(host.view.beeps, 3);
}

}  // namespace
}  // namespace vesk::platform
