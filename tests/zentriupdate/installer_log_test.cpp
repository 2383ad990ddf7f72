#include "zentriupdate/installer_log.h"

#include <gtest/gtest.h>

#include "base/log/log_test_support.h"
#include "support/temp_dir.h"

namespace zentriupdate {
namespace {

namespace fs = std::filesystem;
using base::log::Level;
using base::log::testing::MemoryWriter;

TEST(InstallerLogTest, everyLineGoesToTheFileAndToStandardOutputAtTheMinimumLevel) {
  testing_support::TempDir dir;
  // The file starts with a line already in it, so the test can tell appending from overwriting.
  fs::path file =
      dir.write("zentrisync.log", "time=2026-03-23T11:12:37+01:00 level=INFO msg=\"desktop line\"\n");
  auto out = std::make_shared<MemoryWriter>();
  auto log = InitLogging({WithMinLevel(Level::info), WithStdoutLog(out), WithFileLog(file)});
  ASSERT_TRUE(log) << log.error().text();

  base::log::Logger logger = log->logger.with({{"app", "zentriupdate"}});
  logger.debug("not written");
  logger.info("zentriupdate started", {{"asset", "/tmp/a"}, {"waitPID", 42}});
  logger.error("failed to replace target", {{"err", base::wrap(base::Error("disk full"), "failed to move")}});
  // Closed before the file is read back, so that nothing is still held open or unwritten.
  ASSERT_TRUE(log->close());

  std::string written = testing_support::TempDir::read(file);
  EXPECT_TRUE(written.starts_with("time=2026-03-23T11:12:37+01:00")) << "appended to what was there";
  std::vector<std::string> lines = out->blocks();
  // Three lines were logged but two arrive, because debug lies below the minimum level of info.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(written.find(lines[0]), std::string::npos);
  EXPECT_NE(written.find(lines[1]), std::string::npos);
  // The match starts after the time, which changes with each run. It fixes the field order, with
  // "app" from with() ahead of the line's own fields, and the number 42 without quotes.
  EXPECT_NE(
      lines[0].find(
          R"(,"level":"INFO","msg":"zentriupdate started","app":"zentriupdate","asset":"/tmp/a","waitPID":42})"),
      std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find(R"("err":"failed to move: disk full"})"), std::string::npos) << lines[1];
}

TEST(InstallerLogTest, withoutOptionsNothingIsWritten) {
  auto log = InitLogging({});
  ASSERT_TRUE(log);
  // With no output configured even the highest level used here is disabled, and closing still
  // succeeds.
  EXPECT_FALSE(log->logger.enabled(Level::error));
  EXPECT_TRUE(log->close());
}

TEST(InstallerLogTest, aLogFileInAMissingFolderIsAnError) {
  testing_support::TempDir dir;
  // Only the path is built, so opening the file has to fail; the folder is not created for it.
  fs::path file = dir / "missing" / "zentrisync.log";
  auto log = InitLogging({WithStdoutLog(std::make_shared<MemoryWriter>()), WithFileLog(file)});
  ASSERT_FALSE(log);
  EXPECT_TRUE(log.error().text().starts_with("open " + file.string() + ": ")) << log.error().text();
}

}  // namespace
}  // namespace zentriupdate
