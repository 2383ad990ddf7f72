#include "base/log/file_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace base::log {
namespace {

class FileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { previousMask = ::umask(022); }
  void TearDown() override { ::umask(previousMask); }

  mode_t previousMask = 0;
  testing_support::TempDir dir;
};

TEST_F(FileWriterTest, createsTheFileOwnerWritableAndAppendsToWhatIsThere) {
  auto fresh = FileWriter::openAppend(dir / "zentrisync.log");
  ASSERT_TRUE(fresh) << fresh.error().text();
  ASSERT_TRUE((*fresh)->write("one\n"));
  ASSERT_TRUE((*fresh)->close());

  struct stat info {};
  ASSERT_EQ(::stat((dir / "zentrisync.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);

  auto again = FileWriter::openAppend(dir / "zentrisync.log");
  ASSERT_TRUE(again);
  ASSERT_TRUE((*again)->write("two\n"));
  EXPECT_EQ(testing_support::TempDir::read(dir / "zentrisync.log"), "one\ntwo\n");
}

TEST_F(FileWriterTest, reportsAMissingFolder) {
  auto writer = FileWriter::openAppend(dir / "missing" / "x.log");
  ASSERT_FALSE(writer);
  EXPECT_EQ(writer.error().text(),
            "open " + (dir / "missing" / "x.log").string() + ": No such file or directory");
}

TEST_F(FileWriterTest, refusesWritesAfterClose) {
  auto writer = FileWriter::openAppend(dir / "x.log");
  ASSERT_TRUE(writer);
  ASSERT_TRUE((*writer)->close());
  EXPECT_TRUE((*writer)->close());
  Status st = (*writer)->write("late\n");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "write " + (dir / "x.log").string() + ": file already closed");
}

TEST_F(FileWriterTest, standardStreamsAreSharedAndStayOpen) {
  EXPECT_EQ(FileWriter::standardError(), FileWriter::standardError());
  EXPECT_NE(FileWriter::standardError(), FileWriter::standardOutput());
  EXPECT_TRUE(FileWriter::standardError()->close());
  EXPECT_TRUE(FileWriter::standardError()->write(""));
}

}  // namespace
}  // namespace base::log
