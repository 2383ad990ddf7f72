/*
 * Checks that CalculateChecksum hashes from the reader's current position to the end, then moves
 * back to the start, and that its error names the step that failed. Two tests use real files with
 * known digests; the last uses a reader made to fail on demand.
 */
#include "packer/checksum.h"

#include <gtest/gtest.h>

#include "base/file.h"
#include "support/temp_dir.h"

namespace packer {
namespace {

constexpr const char* kEmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// SHA-256 of "world".
constexpr const char* kWorldSha256 = "486ea46224d1bb4fb680f34f7c9ad96a8f24ec88be73ea8e5a6c65260e9cb8a7";

TEST(ChecksumTest, hashesFromTheCurrentPositionAndRewindsToTheStart) {
  testing_support::TempDir dir;
  auto file = base::File::open(dir.write("f", "helloworld"));
  ASSERT_TRUE(file);
  // Skips "hello", so only the five bytes of "world" are hashed.
  ASSERT_TRUE(file->seek(5, base::Whence::kStart));
  base::Hasher hash(base::HashAlgorithm::kSha256);
  auto sum = CalculateChecksum(hash, *file);
  ASSERT_TRUE(sum) << sum.error().text();
  EXPECT_EQ(sum->bytes, 5);
  EXPECT_EQ(sum->hex, kWorldSha256);
  // Seeking by 0 from the current position moves nothing and returns the offset, which shows the
  // rewind happened.
  EXPECT_EQ(*file->seek(0, base::Whence::kCurrent), 0);
}

TEST(ChecksumTest, emptyInputGivesTheDigestOfNothing) {
  testing_support::TempDir dir;
  auto file = base::File::open(dir.write("empty", ""));
  ASSERT_TRUE(file);
  base::Hasher hash(base::HashAlgorithm::kSha256);
  auto sum = CalculateChecksum(hash, *file);
  ASSERT_TRUE(sum);
  EXPECT_EQ(sum->bytes, 0);
  EXPECT_EQ(sum->hex, kEmptySha256);
}

// With failRead off, read reports the end of input at once, so hashing succeeds on zero bytes and
// the rewind is the first step to fail.
class FailingInput final : public base::SeekableReader {
 public:
  bool failRead = false;
  base::Result<size_t> read(std::span<std::byte>) override {
    if (failRead) return base::fail("disk on fire");
    return size_t{0};
  }
  base::Result<int64_t> seek(int64_t, base::Whence) override { return base::fail("cannot seek"); }
};

TEST(ChecksumTest, failuresCarryTheirStep) {
  base::Hasher hash(base::HashAlgorithm::kSha256);
  FailingInput input;
  auto seekFailed = CalculateChecksum(hash, input);
  ASSERT_FALSE(seekFailed);
  EXPECT_EQ(seekFailed.error().text(), "failed to seek to beginning after calculating checksum: cannot seek");
  // Seeking would still fail too, so the text below also shows that the read error is the one
  // reported.
  input.failRead = true;
  auto readFailed = CalculateChecksum(hash, input);
  ASSERT_FALSE(readFailed);
  EXPECT_EQ(readFailed.error().text(), "failed to calculate checksum: disk on fire");
}

}  // namespace
}  // namespace packer
