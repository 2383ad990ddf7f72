#include "packer/file_crc.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "support/temp_dir.h"

namespace packer {
namespace {

uint32_t crcOf(const std::string& s) {
  return static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(s.data()), s.size()));
}

std::string bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 131 + 7);
  return s;
}

TEST(FileCrcTest, rangesReadOnThreadsCombineIntoTheCrcOfTheRest) {
  testing_support::TempDir dir;
  std::string content = bytes(10000);
  auto file = base::File::open(dir.write("f", content));
  ASSERT_TRUE(file);
  for (uint64_t from : {0, 1, 3333}) {
    SCOPED_TRACE(from);
    // Parts of 1000 bytes: three ranges, the last one reading to the end.
    auto sum = FileCrc(*file, from, content.size() - from, 1000).finish();
    ASSERT_TRUE(sum) << sum.error().text();
    EXPECT_EQ(sum->bytes, content.size() - from);
    EXPECT_EQ(sum->crc, crcOf(content.substr(from)));
  }
}

// The file held `expected` bytes when its entry began and holds 9000 now.
// From 20000, the middle of three ranges comes up short: that once passed
// as a whole entry of what was left, with CRC 0.
TEST(FileCrcTest, aFileThatShrankOrGrewSinceItsEntryBeganFails) {
  testing_support::TempDir dir;
  auto path = dir.write("f.mp4", bytes(9000));
  auto file = base::File::open(path);
  ASSERT_TRUE(file);
  for (uint64_t expected : {20000, 9300, 8000}) {
    SCOPED_TRACE(expected);
    auto sum = FileCrc(*file, 0, expected, 3000).finish();
    ASSERT_FALSE(sum);
    EXPECT_EQ(sum.error().text(), path.string() + " changed while it was packed");
  }
}

}  // namespace
}  // namespace packer
