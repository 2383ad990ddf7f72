/*
 * Checks a log writer that appends to a file or to a standard stream, using real files in a
 * temporary folder and a pipe. Opening returns either a shared writer or an error, and writing and
 * closing return a status. Error texts name the operation, the path and the reason.
 */
#include "base/log/file_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/system_error.h"
#include "support/temp_dir.h"

namespace base::log {
namespace {

class FileWriterTest : public ::testing::Test {
 protected:
  // The mask belongs to the whole process, so it is set to a known value here and restored in
  // TearDown. With 022 a file created as 0666 would become 0644; the 0600 expected below must
  // therefore come from openAppend.
  void SetUp() override { previousMask = ::umask(022); }
  void TearDown() override { ::umask(previousMask); }

  mode_t previousMask = 0;
  testing_support::TempDir dir;
};

TEST_F(FileWriterTest, createsTheFileOwnerOnlyAndAppendsToWhatIsThere) {
  auto fresh = FileWriter::openAppend(dir / "zentrisync.log");
  ASSERT_TRUE(fresh) << fresh.error().text();
  ASSERT_TRUE((*fresh)->write("one\n"));
  ASSERT_TRUE((*fresh)->close());

  struct stat info {};
  ASSERT_EQ(::stat((dir / "zentrisync.log").c_str(), &info), 0);
  // 0777 keeps the permission bits and drops the file type.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  auto again = FileWriter::openAppend(dir / "zentrisync.log");
  ASSERT_TRUE(again);
  ASSERT_TRUE((*again)->write("two\n"));
  // The second writer is still open here, so its line must have reached the file by the time write
  // returned.
  EXPECT_EQ(testing_support::TempDir::read(dir / "zentrisync.log"), "one\ntwo\n");
}

TEST_F(FileWriterTest, reportsAMissingFolder) {
  auto writer = FileWriter::openAppend(dir / "missing" / "x.log");
  ASSERT_FALSE(writer);
  EXPECT_EQ(writer.error().text(),
            "open " + (dir / "missing" / "x.log").string() + ": no such file or directory");
  // The system error code stays reachable behind the text, so callers need not compare words.
  ASSERT_NE(as<Errno>(writer.error()), nullptr);
  EXPECT_EQ(as<Errno>(writer.error())->code, ENOENT);
}

// A log whose reader went away (standard error on a closed pipe) must fail
// the write, not end the process with SIGPIPE.
TEST_F(FileWriterTest, aWriteWhoseReaderIsGoneFailsAsABrokenPipe) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  // On Linux, opening this path gives the writer its own descriptor for the pipe's write end. It
  // must be opened while both ends still exist; once they are closed, the writer holds a pipe
  // without a reader.
  const std::string path = "/proc/self/fd/" + std::to_string(ends[1]);
  auto writer = FileWriter::openAppend(path);
  ::close(ends[1]);
  ::close(ends[0]);
  ASSERT_TRUE(writer) << writer.error().text();

  Status written = (*writer)->write("nobody reads this\n");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text(), "write " + path + ": broken pipe");
}

TEST_F(FileWriterTest, refusesWritesAfterClose) {
  auto writer = FileWriter::openAppend(dir / "x.log");
  ASSERT_TRUE(writer);
  ASSERT_TRUE((*writer)->close());
  // Closing a second time succeeds.
  EXPECT_TRUE((*writer)->close());
  Status st = (*writer)->write("late\n");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "write " + (dir / "x.log").string() + ": file already closed");
}

TEST_F(FileWriterTest, standardStreamsAreSharedAndStayOpen) {
  EXPECT_EQ(FileWriter::standardError(), FileWriter::standardError());
  EXPECT_NE(FileWriter::standardError(), FileWriter::standardOutput());
  // Closing a standard stream reports success but leaves it usable: the empty write below still
  // succeeds.
  EXPECT_TRUE(FileWriter::standardError()->close());
  EXPECT_TRUE(FileWriter::standardError()->write(""));
}

}  // namespace
}  // namespace base::log
