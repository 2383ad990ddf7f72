/*
 * Measures how many bytes a throttled read hands out at a given moment of a fake clock, and how a
 * rate is turned into bytes a second. The source underneath fills any buffer completely, so a
 * short count is the throttle's doing. The clock moves only when a test advances it: a read that
 * has to wait therefore needs a second thread. The last test covers the counting reader, with no
 * throttle involved.
 */
#include "storage/throttled_read_seeker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

#include "base/fake_clock.h"
#include "storage/read_seeker.h"

namespace storage {
namespace {

using namespace std::chrono_literals;

// A second's allowance is handed out in sixteenths, so this step of 62.5 ms opens exactly one new
// share.
constexpr base::Duration kSlice = base::Duration(1s) / 16;

// An endless source of zeros that can seek anywhere.
class Zeros final : public base::SeekableReader {
 public:
  // Only the position moves and the buffer keeps its contents, as the tests look at counts alone.
  base::Result<size_t> read(std::span<std::byte> buffer) override {
    pos += static_cast<int64_t>(buffer.size());
    return buffer.size();
  }
  // The offset is taken as absolute whatever the whence.
  base::Result<int64_t> seek(int64_t offset, base::Whence) override { return pos = offset; }
  int64_t pos = 0;
};

TEST(ThrottledReadSeekerTest, halfAMegabyteASecondCapsEveryWindow) {
  base::FakeClock clock;
  Zeros zeros;
  ThrottledReadSeeker throttled(
      zeros, 0, [] { return 0.5; }, clock);
  // The buffer is twice a second's allowance, so the limit and not the buffer decides the count.
  std::vector<std::byte> buffer(1 << 20);
  for (int window = 0; window < 3; ++window) {
    int64_t inWindow = 0;
    // One read per sixteenth of the second: each gets that slice's share,
    // and the window as a whole no more than the limit.
    for (int slice = 0; slice < 16; ++slice) {
      auto n = throttled.read(buffer);
      ASSERT_TRUE(n);
      // 0.5 MiB/s is 524288 bytes a second, and a sixteenth of that is 32768.
      EXPECT_EQ(*n, 524288u / 16);
      inWindow += static_cast<int64_t>(*n);
      clock.advance(kSlice);
    }
    EXPECT_EQ(inWindow, 524288);
  }
}

TEST(ThrottledReadSeekerTest, aReadBeyondTheShareWaitsForTheNextSlice) {
  base::FakeClock clock;
  Zeros zeros;
  ThrottledReadSeeker throttled(
      zeros, 0, [] { return 0.5; }, clock);
  std::vector<std::byte> buffer(1 << 20);
  ASSERT_EQ(*throttled.read(buffer), 32768u);
  std::atomic<size_t> second{0};
  // The share of this slice is used up, so the read blocks until the clock moves and would hang
  // the test if made on this thread.
  std::thread reader([&] { second = *throttled.read(buffer); });
  // The advance must not come before the reader has set its timer, or it would have nothing to
  // wake.
  ASSERT_TRUE(clock.waitForTimers(1));
  EXPECT_EQ(second.load(), 0u);
  clock.advance(kSlice);
  reader.join();
  EXPECT_EQ(second.load(), 32768u);
}

TEST(ThrottledReadSeekerTest, zeroOrNegativeRateIsUnlimited) {
  base::FakeClock clock;
  Zeros zeros;
  for (double rate : {0.0, -1.0}) {
    ThrottledReadSeeker throttled(
        zeros, 0, [rate] { return rate; }, clock);
    std::vector<std::byte> buffer(8 << 20);
    // 8 MiB come back from one read although the clock stands still, so no share was applied.
    EXPECT_EQ(*throttled.read(buffer), buffer.size());
  }
  // Without a callback the fixed rate counts, and 0 means unlimited there too.
  ThrottledReadSeeker fixedUnlimited(zeros, 0, nullptr, clock);
  std::vector<std::byte> buffer(8 << 20);
  EXPECT_EQ(*fixedUnlimited.read(buffer), buffer.size());
  EXPECT_EQ(fixedUnlimited.currentRateBytes(), 0);
  ThrottledReadSeeker fixed(zeros, 1000, nullptr, clock);
  EXPECT_EQ(fixed.currentRateBytes(), 1000);
  ThrottledReadSeeker provided(
      zeros, 1000, [] { return 2.5; }, clock);
  // The callback wins over the fixed 1000: 2.5 * 1048576 = 2621440.
  EXPECT_EQ(provided.currentRateBytes(), 2621440);
}

TEST(ThrottledReadSeekerTest, aLimitTooLargeForTheWindowArithmeticIsClampedAndStillReads) {
  base::FakeClock clock;
  Zeros zeros;
  // Even the smallest is about 1.05e19 bytes a second, above the int64_t maximum of about 9.22e18,
  // so a plain conversion would overflow.
  const double huge[] = {1e13, 1e300, std::numeric_limits<double>::infinity()};
  for (double mbps : huge) {
    SCOPED_TRACE(mbps);
    ThrottledReadSeeker throttled(
        zeros, 0, [mbps] { return mbps; }, clock);
    EXPECT_EQ(throttled.currentRateBytes(), ThrottledReadSeeker::kMaxRateBytes);
    std::vector<std::byte> buffer(1 << 20);
    EXPECT_EQ(*throttled.read(buffer), buffer.size());
  }
  ThrottledReadSeeker nan(
      zeros, 0, [] { return std::numeric_limits<double>::quiet_NaN(); }, clock);
  // NaN compares false with everything, so it needs its own check; it ends up as 0, the unlimited
  // rate.
  EXPECT_EQ(nan.currentRateBytes(), 0);
  ThrottledReadSeeker fixed(zeros, INT64_MAX, nullptr, clock);
  EXPECT_EQ(fixed.currentRateBytes(), ThrottledReadSeeker::kMaxRateBytes);
  std::vector<std::byte> buffer(1 << 20);
  EXPECT_EQ(*fixed.read(buffer), buffer.size());
}

TEST(ThrottledReadSeekerTest, anIdleSecondAllowsNoBurst) {
  base::FakeClock clock;
  Zeros zeros;
  ThrottledReadSeeker throttled(zeros, 16 * 1024, nullptr, clock);
  // Were unused time saved up, ten seconds at 16384 bytes each would allow 163840 bytes at once.
  clock.advance(10s);
  std::vector<std::byte> buffer(1 << 20);
  // Only the first sixteenth of one second's allowance is there at once.
  EXPECT_EQ(*throttled.read(buffer), 1024u);
}

TEST(ReadSeekerTest, countsReadsFollowsSeeksAndNotesTheEnd) {
  Zeros zeros;
  ReadSeeker counting(zeros);
  std::vector<std::byte> buffer(100);
  ASSERT_TRUE(counting.read(buffer));
  ASSERT_TRUE(counting.read(buffer));
  EXPECT_EQ(counting.N(), 200);
  ASSERT_TRUE(counting.seek(50, base::Whence::kStart));
  // The count follows the position, so it drops from 200 to 50 and does not keep a total of bytes
  // read.
  EXPECT_EQ(counting.N(), 50);
  EXPECT_FALSE(counting.Err());
  EXPECT_FALSE(counting.atEnd());
  std::span<std::byte> none;
  // A read into an empty buffer yields 0 bytes just as the end of the input does, and must not be
  // taken for it.
  ASSERT_TRUE(counting.read(none));
  EXPECT_FALSE(counting.atEnd());
}

}  // namespace
}  // namespace storage
