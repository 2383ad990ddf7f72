/*
 * Writes through RotatingWriter to a real file in a temporary directory and checks where the bytes
 * end up when a size limit is passed. A write that would take the file over the limit first moves
 * the file to backup 1 and the older backups one number up, then goes whole into a new file. Small
 * limits make single writes trigger this, and the tests work out the sizes by hand. Other cases
 * cover a file that was replaced or removed behind the writer's back and two writers on one file.
 */
#include "desktopapp/rotating_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/strings.h"
#include "desktop_test_support.h"
#include "support/temp_dir.h"

namespace desktopapp {
namespace {

namespace fs = std::filesystem;
using testing::modeOf;

class RotatingWriterTest : public ::testing::Test {
 protected:
  // Opens whatever log_ names at the time of the call, so a test may change it first. A failed
  // open is recorded and gives a null pointer. The callback keeps a pointer to the fixture, so a
  // writer must not be used after the test has ended.
  std::shared_ptr<RotatingWriter> open(int64_t maxSize = kLogMaxBytes, int backups = kLogBackups) {
    auto writer = RotatingWriter::open(
        log_, maxSize, backups,
        RotatingWriterOptions{
            .onRotationFailure = [this](const base::Error& err) { rotationFailures_.push_back(err.text()); },
        });
    EXPECT_TRUE(writer) << writer.error().text();
    return writer ? *writer : nullptr;
  }

  std::string read(const fs::path& path) const { return testing_support::TempDir::read(path); }
  fs::path backup(int n) const { return fs::path(log_.string() + "." + std::to_string(n)); }

  testing_support::TempDir dir_;
  fs::path log_ = dir_ / "zentrisync.log";
  std::vector<std::string> rotationFailures_;
};

TEST_F(RotatingWriterTest, reachingTheLimitExactlyIsAllowedAndOneByteMoreRotates) {
  auto writer = open();
  // 5,242,800 bytes and then 80 more make 5,242,880, exactly the default limit, so nothing moves.
  // The single "c" would be one byte too many and triggers the rotation.
  ASSERT_TRUE(writer->write(std::string(5'242'800, 'a')));
  ASSERT_TRUE(writer->write(std::string(79, 'b') + "\n"));
  EXPECT_EQ(fs::file_size(log_), 5'242'880u);
  EXPECT_FALSE(fs::exists(backup(1)));

  ASSERT_TRUE(writer->write("c"));
  EXPECT_EQ(fs::file_size(backup(1)), 5'242'880u);
  EXPECT_EQ(read(log_), "c");
  EXPECT_EQ(modeOf(log_), 0600u);
}

TEST_F(RotatingWriterTest, sizeOfAnExistingFileCounts) {
  // The 9 bytes already there and the 2 new ones make 11, over the limit of 10. A writer counting
  // only its own bytes would see 2 and not rotate.
  dir_.write("zentrisync.log", std::string(9, 'x'));
  auto writer = open(/*maxSize=*/10);
  ASSERT_TRUE(writer->write("yy"));
  EXPECT_EQ(read(backup(1)), std::string(9, 'x'));
  EXPECT_EQ(read(log_), "yy");
}

TEST_F(RotatingWriterTest, sixRotationsKeepTheFiveNewestBackups) {
  auto writer = open(/*maxSize=*/8);
  // A line has 7 bytes and the limit is 8, so no two fit together: seven writes cause six
  // rotations.
  for (int i = 0; i <= 6; ++i) ASSERT_TRUE(writer->write("line-" + std::to_string(i) + "\n"));
  EXPECT_EQ(read(log_), "line-6\n");
  // Backup 1 holds line-5 and backup 5 holds line-1. line-0 was pushed out by the sixth rotation.
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(read(backup(n)), "line-" + std::to_string(6 - n) + "\n") << n;
  EXPECT_FALSE(fs::exists(backup(6)));
}

TEST_F(RotatingWriterTest, missingMiddleBackupDoesNotStopTheOthersMoving) {
  // Number 3 is missing. After one rotation the live file is 1, old-1 is 2 and old-2 fills the gap
  // at 3, while old-4 replaces old-5. Number 4 ends up empty because there was no 3 to move there.
  for (int n : {1, 2, 4, 5}) dir_.write("zentrisync.log." + std::to_string(n), "old-" + std::to_string(n));
  dir_.write("zentrisync.log", "live");
  auto writer = open(/*maxSize=*/5);
  ASSERT_TRUE(writer->write("next"));
  EXPECT_EQ(read(backup(1)), "live");
  EXPECT_EQ(read(backup(2)), "old-1");
  EXPECT_EQ(read(backup(3)), "old-2");
  EXPECT_FALSE(fs::exists(backup(4)));
  EXPECT_EQ(read(backup(5)), "old-4");
}

TEST_F(RotatingWriterTest, lineLargerThanTheLimitGoesWholeIntoAFreshFile) {
  auto writer = open(/*maxSize=*/16);
  ASSERT_TRUE(writer->write("short\n"));
  std::string huge(100, 'h');
  ASSERT_TRUE(writer->write(huge));
  EXPECT_EQ(read(backup(1)), "short\n");
  EXPECT_EQ(read(log_), huge);
  // The 100-byte file is already over the limit of 16, so even a short line rotates it.
  ASSERT_TRUE(writer->write("after\n"));
  EXPECT_EQ(read(backup(1)), huge);
  EXPECT_EQ(read(backup(2)), "short\n");
}

TEST_F(RotatingWriterTest, fileRotatedByAnotherProcessIsReopenedNotRotatedAgain) {
  auto writer = open(/*maxSize=*/20);
  ASSERT_TRUE(writer->write("mine-1\n"));
  // Another writer rotated the file and started a new one.
  fs::rename(log_, backup(1));
  dir_.write("zentrisync.log", "t\n");
  // The writer's own file, now the backup, has 7 bytes, and 7 + 14 = 21 would pass the limit of
  // 20. The new file has only 2, and 2 + 14 = 16 fits, so the writer must notice the switch before
  // it decides.
  ASSERT_TRUE(writer->write(std::string(14, 'm')));
  EXPECT_EQ(read(backup(1)), "mine-1\n");
  EXPECT_FALSE(fs::exists(backup(2))) << "the backups were not shifted a second time";
  EXPECT_EQ(read(log_), "t\n" + std::string(14, 'm'));
}

TEST_F(RotatingWriterTest, failedRotationIsReportedAndLoggingResumesOnceTheFileOpens) {
  fs::path folder = dir_ / "logs";
  fs::create_directories(folder);
  log_ = folder / "zentrisync.log";
  auto writer = open(/*maxSize=*/10);
  ASSERT_TRUE(writer->write("first\n"));
  // The 6 bytes written and the 10 of the next line exceed the limit, so the next write has to
  // rotate and cannot open a new file without the folder.
  fs::remove_all(folder);

  EXPECT_FALSE(writer->write("lost line\n")) << "the reopen after rotating failed";
  ASSERT_EQ(rotationFailures_.size(), 1u);
  EXPECT_NE(rotationFailures_[0].find("no such file or directory"), std::string::npos)
      << rotationFailures_[0];
  EXPECT_FALSE(writer->write("also lost\n"));

  fs::create_directories(folder);
  // The same writer recovers by itself: once the folder is back, a write creates the file again.
  ASSERT_TRUE(writer->write("back\n"));
  EXPECT_EQ(read(log_), "back\n");
  EXPECT_FALSE(fs::exists(backup(1))) << "failed writes shift no backups";
}

TEST_F(RotatingWriterTest, writersSharingTheFileNeverSplitALine) {
  // Two writers opened separately share nothing but the path, much like two processes. Together
  // they write 240,000 bytes, far below the limit, so no rotation disturbs the count.
  auto first = open(/*maxSize=*/kLogMaxBytes);
  auto second = open(/*maxSize=*/kLogMaxBytes);
  auto writeLines = [](RotatingWriter& writer, char tag) {
    std::string line(120, tag);
    line.back() = '\n';
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(writer.write(line));
  };
  std::thread a(writeLines, std::ref(*first), 'a');
  std::thread b(writeLines, std::ref(*second), 'b');
  a.join();
  b.join();
  std::vector<std::string> lines = base::split(read(log_), "\n");
  // The text ends in a newline, so the split leaves an empty last piece.
  lines.pop_back();
  ASSERT_EQ(lines.size(), 2000u);
  for (const std::string& line : lines) {
    ASSERT_EQ(line.size(), 119u);
    // The right length alone would not reveal a line mixed from both writers; it must also consist
    // of a single letter.
    ASSERT_EQ(line.find_first_not_of(line[0]), std::string::npos);
  }
}

}  // namespace
}  // namespace desktopapp
