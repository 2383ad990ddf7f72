/*
 * Tests that writeExecutableVerified either puts the complete bytes under the target name with the
 * wanted mode or fails without leaving anything new in the folder. Each test works in a fresh
 * temporary folder and lists it afterwards, so a leftover working file would show up beside the
 * target. Placement decides what happens when the name is taken.
 */
#include "platform/verified_write.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Borrows the bytes of `text`. A temporary string, as in bytesOf("ours"), lives until the end of
// the full expression, so the span is good for that one call but must not be stored.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().native());
  return names;
}

TEST(VerifiedWriteTest, placesTheCheckedBytesUnderTheTargetName) {
  testing_support::TempDir dir;
  // 3 MiB, with one differing byte so that the content is not uniform.
  std::string content(3 << 20, 'a');
  content[12345] = 'b';
  ASSERT_TRUE(writeExecutableVerified(dir / "yt-dlp", bytesOf(content), 0755, Placement::NewName));
  EXPECT_EQ(testing_support::TempDir::read(dir / "yt-dlp"), content);
  struct stat info {};
  ASSERT_EQ(::stat((dir / "yt-dlp").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"yt-dlp"});
}

TEST(VerifiedWriteTest, aNewNameNeverReplacesAnExistingFile) {
  testing_support::TempDir dir;
  dir.write("deno1", "theirs");
  auto written = writeExecutableVerified(dir / "deno1", bytesOf("ours"), 0700, Placement::NewName);
  ASSERT_FALSE(written);
  EXPECT_EQ(testing_support::TempDir::read(dir / "deno1"), "theirs");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"deno1"});

  ASSERT_TRUE(writeExecutableVerified(dir / "deno1", bytesOf("ours"), 0700, Placement::Replace));
  EXPECT_EQ(testing_support::TempDir::read(dir / "deno1"), "ours");
}

TEST(VerifiedWriteTest, aFailedWriteLeavesNoFileBehind) {
  testing_support::TempDir dir;
  // A file size limit makes the write fail half-way, as a full disk would.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write fail with EFBIG, the "file too large" expected below.
  auto previous = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = old;
  // Just the soft limit is lowered, to 4096 bytes against the 65536 to be written. The hard limit
  // stays, so the old value can be restored without privileges.
  limited.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  auto written = writeExecutableVerified(dir / "zentriupdate1", bytesOf(std::string(1 << 16, 'z')), 0700,
                                         Placement::NewName);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, previous);
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().text().find("file too large"), std::string::npos) << written.error().text();
  EXPECT_TRUE(namesIn(dir.path()).empty());
}

}  // namespace
}  // namespace platform
