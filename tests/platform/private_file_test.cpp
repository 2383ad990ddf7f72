/*
 * Tests that openPrivateFile leaves a file readable and writable by its owner alone, whether it
 * creates the file or finds it there. Each test opens a path in the fixture's temporary folder,
 * then checks the mode on disk and, where writing matters, uses the returned descriptor. Exclusive
 * creation is the one mode here in which an existing file is an error.
 */
#include "platform/private_file.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/system_error.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

class PrivateFileTest : public ::testing::Test {
 protected:
  testing_support::TempDir dir_;
};

TEST_F(PrivateFileTest, newFileIsOwnerOnlyAndCloseOnExec) {
  // The umask belongs to the whole process, so it is put back right after the open, before an
  // assertion can leave the test.
  const mode_t oldMask = ::umask(0);  // even a permissive umask leaves it private
  auto fd = openPrivateFile(dir_ / "settings.json", O_WRONLY | O_TRUNC);
  ::umask(oldMask);
  ASSERT_TRUE(fd) << fd.error().text();
  EXPECT_EQ(modeOf(dir_ / "settings.json"), 0600u);
  EXPECT_TRUE(::fcntl(fd->get(), F_GETFD) & FD_CLOEXEC);
  EXPECT_EQ(::write(fd->get(), "x", 1), 1);
}

TEST_F(PrivateFileTest, existingFileIsOpenedAndNarrowed) {
  auto path = dir_.write("app.log", "first\n");
  ::chmod(path.c_str(), 0644);
  auto fd = openPrivateFile(path, O_WRONLY | O_APPEND);
  ASSERT_TRUE(fd);
  EXPECT_EQ(::write(fd->get(), "second\n", 7), 7);
  EXPECT_EQ(testing_support::TempDir::read(path), "first\nsecond\n");
  EXPECT_EQ(modeOf(path), 0600u);
}

TEST_F(PrivateFileTest, exclusiveCreationRefusesAnExistingFile) {
  auto path = dir_.write("taken", "");
  auto fd = openPrivateFile(path, O_WRONLY, Creation::Exclusive);
  ASSERT_FALSE(fd);
  EXPECT_EQ(fd.error().text(), "open " + path.native() + ": file exists");
  // The error keeps the errno beside its text, so callers can tell a taken name from other
  // failures.
  EXPECT_EQ(base::as<base::Errno>(fd.error())->code, EEXIST);
  EXPECT_TRUE(openPrivateFile(dir_ / "fresh", O_WRONLY, Creation::Exclusive));
}

}  // namespace
}  // namespace platform
