// The bandwidth limit in real time: a 16 MiB upload at 2 MiB/s.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "storage/throttled_read_seeker.h"
#include "storage/tus_fixture.h"

namespace storage {
namespace {

class ThrottleRateTest : public testing::TusFixture {};

TEST_F(ThrottleRateTest, twoMebibytesASecondHoldsOverTheWholeUpload) {
  auto file = package(16 << 20);
  // The callback sets the rate in MiB a second, here 2097152 bytes, in place of the fixed rate of
  // 0. No clock is handed over, so the waits are real ones.
  ThrottledReadSeeker throttled(file, 0, [] { return 2.0; });
  auto s = NewTusStorage(fake.endpoint(), testing::kCredential, "1.0", {WithHTTPClient(http)});
  ASSERT_TRUE(s);
  // The time is taken before Upload, so the checksum pass and the creation count towards it too.
  auto start = std::chrono::steady_clock::now();
  auto started = s->Upload(base::Context::background(), throttled, "UC", "v", "v.zip", "");
  ASSERT_TRUE(started) << started.error().text();
  auto done = testing::drain(*started->stream);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(done.gotValue) << (done.error ? done.error->text() : "");
  // At exactly 2 MiB/s the 16 MiB take 8 s. The bounds below accept about 7.8 s (2.05 MiB/s) to
  // 8.9 s (1.8 MiB/s).
  double rate = 16.0 / seconds;
  RecordProperty("mebibytes_per_second", std::to_string(rate));
  std::printf("16 MiB in %.3f s: %.3f MiB/s\n", seconds, rate);
  EXPECT_GE(rate, 1.8) << seconds << " s";
  EXPECT_LE(rate, 2.05) << seconds << " s";
  EXPECT_TRUE(fake.upload(started->id)->data == data);
}

}  // namespace
}  // namespace storage
