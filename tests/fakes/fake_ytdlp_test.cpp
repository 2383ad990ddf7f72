// The fake yt-dlp's scenario features that the acquisition tests rely on.
#include "fakes/fake_ytdlp/fake_ytdlp.h"

#include <gtest/gtest.h>

#include "base/proc/run.h"
#include "support/temp_dir.h"

namespace fakes {
namespace {

namespace fs = std::filesystem;

proc::RunOutput runFake(const FakeYtDlp& fake, std::vector<std::string> args) {
  proc::Options options;
  options.program = fake.executable();
  options.args = std::move(args);
  return proc::run(base::Context::background(), std::move(options));
}

TEST(FakeYtDlpTest, rulesMatchByArgumentsAndRunOutOfTimes) {
  testing_support::TempDir dir;
  FakeYtDlp fake(dir.path());
  fake.add({.match = hasArgs({"--version"}), .steps = {out("2026.03.17")}});
  fake.add({.match = optionIs("-f", "best"), .times = 1, .steps = {err("ERROR: first")}, .exit = 1});
  fake.add({.match = {{"option_contains", {{"-f", "best"}}}, {"lacks", {"--no-continue"}}},
            .steps = {out("second")}});
  fake.setDefault({.steps = {out("default")}, .exit = 4});

  EXPECT_EQ(runFake(fake, {"--version"}).standardOutput, "2026.03.17\n");
  auto first = runFake(fake, {"-f", "best"});
  EXPECT_EQ(first.standardError, "ERROR: first\n");
  EXPECT_FALSE(first.status);
  EXPECT_EQ(runFake(fake, {"-f", "best"}).standardOutput, "second\n");
  auto fallThrough = runFake(fake, {"-f", "best", "--no-continue"});
  EXPECT_EQ(fallThrough.standardOutput, "default\n");
  EXPECT_EQ(fallThrough.status.error().text(), "exit status 4");

  auto runs = fake.invocations();
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[1].rule, 1);
  EXPECT_EQ(runs[2].rule, 2);
  EXPECT_EQ(runs[3].rule, -1);
  EXPECT_EQ(runs[3].args, (std::vector<std::string>{"-f", "best", "--no-continue"}));
  EXPECT_GT(runs[3].pid, 0);
}

TEST(FakeYtDlpTest, writesFilesWhereTheOutputTemplateSays) {
  testing_support::TempDir dir;
  FakeYtDlp fake(dir.path() / "bin");
  fake.add(
      {.match = hasArgs({"--write-info-json"}), .steps = {writeInfoJson({{"id", "abc"}, {"duration", 12}})}});
  fake.add({.steps = {writeOutput("137", "mp4", 1000), writeOutput("140", "m4a", 10)}});
  std::string base = (dir.path() / "dl" / "UC1" / "abc" / "abc").native();

  ASSERT_TRUE(runFake(fake, {"--skip-download", "--write-info-json", "-o", base}).status);
  EXPECT_EQ(nlohmann::json::parse(testing_support::TempDir::read(base + ".info.json"))["duration"], 12);

  ASSERT_TRUE(runFake(fake, {"-o", base + ".f%(format_id)s.%(ext)s"}).status);
  EXPECT_EQ(fs::file_size(base + ".f137.mp4"), 1000u);
  EXPECT_EQ(fs::file_size(base + ".f140.m4a"), 10u);

  ASSERT_TRUE(runFake(fake, {"-P", (dir.path() / "home").native(), "-o", "%(format_id)s.%(ext)s"}).status);
  EXPECT_TRUE(fs::exists(dir.path() / "home" / "137.mp4"));

  // "%%" is a literal "%", as in yt-dlp's output templates.
  ASSERT_TRUE(runFake(fake, {"-o", (dir.path() / "100%%(id)s" / "v.%(ext)s").native()}).status);
  EXPECT_TRUE(fs::exists(dir.path() / "100%(id)s" / "v.mp4"));
  ASSERT_TRUE(runFake(fake, {"--write-info-json", "-o", (dir.path() / "50%%" / "abc").native()}).status);
  EXPECT_TRUE(fs::exists(dir.path() / "50%" / "abc.info.json"));
}

TEST(FakeYtDlpTest, progressFollowsTheTemplateArgument) {
  testing_support::TempDir dir;
  FakeYtDlp fake(dir.path());
  fake.add({.steps = {progress({{"status", "downloading"}, {"downloaded_bytes", 5}, {"speed", 1.5}})}});
  auto run = runFake(fake, {"--progress-template",
                            "%(progress.status)s|%(progress.downloaded_bytes)d|"
                            "%(progress.speed)f|%(progress.eta)s|"
                            "%(progress.total_bytes,progress.total_bytes_estimate)s"});
  EXPECT_EQ(run.standardOutput, "downloading|5|1.500000|NA|NA\n");
}

}  // namespace
}  // namespace fakes
