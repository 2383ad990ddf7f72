// The fake yt-dlp's scenario features that the acquisition tests rely on.
#include "fakes/fake_ytdlp/fake_ytdlp.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/proc/run.h"
#include "support/temp_dir.h"

namespace fakes {
namespace {

namespace fs = std::filesystem;

// Goes through the wrapper as a process of its own, so the shell quoting and the files on disk are
// tested along with the rules.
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
  // The single use is spent by the first run with "-f best"; a second such run goes on to the rule
  // below.
  fake.add({.match = optionIs("-f", "best"), .times = 1, .steps = {err("ERROR: first")}, .exit = 1});
  // The "lacks" condition turns away a run with "--no-continue", which leaves such a run to the
  // default once the rule above is spent.
  fake.add({.match = {{"option_contains", {{"-f", "best"}}}, {"lacks", {"--no-continue"}}},
            .steps = {out("second")}});
  fake.setDefault({.steps = {out("default")}, .exit = 4});

  EXPECT_EQ(runFake(fake, {"--version"}).standardOutput, "2026.03.17\n");
  auto first = runFake(fake, {"-f", "best"});
  EXPECT_EQ(first.standardError, "ERROR: first\n");
  // The rule exits with 1, and a status for a non-zero exit converts to false.
  EXPECT_FALSE(first.status);
  EXPECT_EQ(runFake(fake, {"-f", "best"}).standardOutput, "second\n");
  // Each rule fails for this run: the first wants "--version", the second is used up, and the
  // third refuses "--no-continue".
  auto fallThrough = runFake(fake, {"-f", "best", "--no-continue"});
  EXPECT_EQ(fallThrough.standardOutput, "default\n");
  EXPECT_EQ(fallThrough.status.error().text(), "exit status 4");

  auto runs = fake.invocations();
  ASSERT_EQ(runs.size(), 4u);
  // Rules are numbered from 0 in the order they were added, so the rule limited to one use is 1
  // and the one after it is 2.
  EXPECT_EQ(runs[1].rule, 1);
  EXPECT_EQ(runs[2].rule, 2);
  EXPECT_EQ(runs[3].rule, -1);
  EXPECT_EQ(runs[3].args, (std::vector<std::string>{"-f", "best", "--no-continue"}));
  EXPECT_GT(runs[3].pid, 0);
}

TEST(FakeYtDlpTest, writesFilesWhereTheOutputTemplateSays) {
  testing_support::TempDir dir;
  // The fake gets a folder of its own, which keeps its scenario, record and executable apart from
  // the files the runs write.
  FakeYtDlp fake(dir.path() / "bin");
  fake.add(
      {.match = hasArgs({"--write-info-json"}), .steps = {writeInfoJson({{"id", "abc"}, {"duration", 12}})}});
  // Having no condition, this rule takes the runs that do not ask for "--write-info-json". Both
  // steps work in one run, so each run writes two files.
  fake.add({.steps = {writeOutput("137", "mp4", 1000), writeOutput("140", "m4a", 10)}});
  // Nothing in the test creates these nested folders; the fake has to do it, or the runs below
  // fail.
  std::string base = (dir.path() / "dl" / "UC1" / "abc" / "abc").native();

  ASSERT_TRUE(runFake(fake, {"--skip-download", "--write-info-json", "-o", base}).status);
  EXPECT_EQ(nlohmann::json::parse(testing_support::TempDir::read(base + ".info.json"))["duration"], 12);

  ASSERT_TRUE(runFake(fake, {"-o", base + ".f%(format_id)s.%(ext)s"}).status);
  EXPECT_EQ(fs::file_size(base + ".f137.mp4"), 1000u);
  EXPECT_EQ(fs::file_size(base + ".f140.m4a"), 10u);

  // The template is relative here, and "-P" names the folder it is placed in, so format 137 ends
  // up as "home/137.mp4".
  ASSERT_TRUE(runFake(fake, {"-P", (dir.path() / "home").native(), "-o", "%(format_id)s.%(ext)s"}).status);
  EXPECT_TRUE(fs::exists(dir.path() / "home" / "137.mp4"));

  // "%%" is a literal "%", as in yt-dlp's output templates.
  ASSERT_TRUE(runFake(fake, {"-o", (dir.path() / "100%%(id)s" / "v.%(ext)s").native()}).status);
  EXPECT_TRUE(fs::exists(dir.path() / "100%(id)s" / "v.mp4"));
  // The info file goes through the same template handling: "50%%" becomes the folder "50%", and
  // ".info.json" is added to the name.
  ASSERT_TRUE(runFake(fake, {"--write-info-json", "-o", (dir.path() / "50%%" / "abc").native()}).status);
  EXPECT_TRUE(fs::exists(dir.path() / "50%" / "abc.info.json"));
}

TEST(FakeYtDlpTest, progressFollowsTheTemplateArgument) {
  testing_support::TempDir dir;
  FakeYtDlp fake(dir.path());
  // The step leaves out the remaining time and both totals, and a value that is not given prints
  // as NA. The last placeholder names two fields but prints a single NA, as neither is there. The
  // speed 1.5 goes through "f" and gets six decimals.
  fake.add({.steps = {progress({{"status", "downloading"}, {"downloaded_bytes", 5}, {"speed", 1.5}})}});
  auto run = runFake(fake, {"--progress-template",
                            "%(progress.status)s|%(progress.downloaded_bytes)d|"
                            "%(progress.speed)f|%(progress.eta)s|"
                            "%(progress.total_bytes,progress.total_bytes_estimate)s"});
  EXPECT_EQ(run.standardOutput, "downloading|5|1.500000|NA|NA\n");

  // "j" writes the value as JSON, as yt-dlp does.
  FakeYtDlp jsonFake(dir.path() / "json");
  // The name holds a quote, a tab and a backslash, each of which JSON has to escape. The second
  // step gives no filename, which shows that a missing value comes out as the quoted string "NA".
  jsonFake.add({.steps = {progress({{"filename", "/dl/a \"b\"\t\\c.mp4"}}), progress(Json::object())}});
  auto json = runFake(jsonFake, {"--progress-template", "%(progress.filename)j"});
  EXPECT_EQ(json.standardOutput, "\"/dl/a \\\"b\\\"\\t\\\\c.mp4\"\n\"NA\"\n");
}

// A directory is listed in no particular order, so the names are sorted to make them comparable
// with a fixed list.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// What yt-dlp 2023.03.04 does with a merged selection (seen against a
// loopback server): the parts are named after the merged id, and a merging
// tool leaves the merged file alone.
TEST(FakeYtDlpTest, aDownloadNamesItsPartsAsYtDlpDoes) {
  testing_support::TempDir dir;
  FakeYtDlp fake(dir.path() / "bin");
  // The argument "merge" is just a marker that picks this rule, whose download acts as if ffmpeg
  // were there; the rule below has it off.
  fake.add(
      {.match = hasArgs({"merge"}), .steps = {download({{"137", "mp4", 100}, {"140", "m4a", 10}}, true)}});
  fake.add({.steps = {download({{"137", "mp4", 100}, {"140", "m4a", 10}})}});
  // Each run gets its own folder, so the files left by one case cannot be mistaken for those of
  // another.
  auto args = [&](const std::string& folder, std::vector<std::string> more) {
    // The filename placeholder stands without quotes in the JSON template because "j" writes them
    // itself; the status uses "s" and needs them.
    std::vector<std::string> all{"-o", (dir.path() / folder / "abc").native() + ".f%(format_id)s.%(ext)s",
                                 "--progress-template",
                                 R"({"status":"%(progress.status)s","f":%(progress.filename)j})"};
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };

  auto apart = runFake(fake, args("apart", {}));
  ASSERT_TRUE(apart.status);
  // Without ffmpeg both parts stay on disk, each with the merged id "137+140" ahead of its own
  // format id.
  EXPECT_EQ(namesIn(dir.path() / "apart"),
            (std::vector<std::string>{"abc.f137+140.f137.mp4", "abc.f137+140.f140.m4a"}));
  EXPECT_EQ(fs::file_size(dir.path() / "apart" / "abc.f137+140.f137.mp4"), 100u);
  std::string part = (dir.path() / "apart" / "abc.f137+140.f140.m4a").native();
  EXPECT_NE(apart.standardOutput.find(R"({"status":"finished","f":")" + part + "\"}\n"), std::string::npos)
      << apart.standardOutput;
  EXPECT_NE(apart.standardError.find(
                "WARNING: You have requested merging of multiple formats but ffmpeg is not installed"),
            std::string::npos);

  ASSERT_TRUE(runFake(fake, args("merged", {"merge"})).status);
  EXPECT_EQ(namesIn(dir.path() / "merged"), (std::vector<std::string>{"abc.f137+140.mp4"}));
  // The merged file is as long as its two parts together, 100 and 10 bytes.
  EXPECT_EQ(fs::file_size(dir.path() / "merged" / "abc.f137+140.mp4"), 110u);

  // A part over the size cap is skipped with yt-dlp's line, and the run
  // still exits 0; nothing is merged then.
  auto capped = runFake(fake, args("capped", {"merge", "--max-filesize", "50"}));
  ASSERT_TRUE(capped.status);
  // Format 137 has 100 bytes and is over the cap of 50, while 140 has 10 and passes. The one part
  // that was written keeps its part name.
  EXPECT_EQ(namesIn(dir.path() / "capped"), (std::vector<std::string>{"abc.f137+140.f140.m4a"}));
  EXPECT_NE(capped.standardOutput.find(
                "\r[download] File is larger than max-filesize (100 bytes > 50 bytes). Aborting.\n"),
            std::string::npos)
      << capped.standardOutput;
}

// The bytes repeat the fill text across chunk boundaries, the part file is
// renamed only once whole, and every chunk reports its running count.
TEST(FakeYtDlpTest, aChunkedDownloadWritesTheFillTextThroughAPartFile) {
  testing_support::TempDir dir;
  FakeYtDlp fake(dir.path() / "bin");
  // A thousand bytes in 3 pieces do not divide evenly, and the fill text of 7 characters does not
  // fit a piece evenly either, so a piece that restarted the text would show up below.
  fake.add({.steps = {download({{"18", "mp4", 1000, "vid-18|"}}, false, 3)}});
  auto run = runFake(fake, {"-o", (dir.path() / "out" / "vid").native() + ".%(ext)s", "--progress-template",
                            R"(%(progress.status)s %(progress.downloaded_bytes)s)"});
  ASSERT_TRUE(run.status);
  EXPECT_EQ(namesIn(dir.path() / "out"), (std::vector<std::string>{"vid.mp4"}));
  std::string want;
  while (want.size() < 1000) want += "vid-18|";
  // The loop stops at 143 repeats, which is 1001 characters, so one is cut off.
  want.resize(1000);
  EXPECT_EQ(testing_support::TempDir::read(dir.path() / "out" / "vid.mp4"), want);
  // The counts are running totals rounded down: a third of 1000 is 333, two thirds are 666, and
  // the last piece reaches 1000 before the finished line.
  EXPECT_NE(run.standardOutput.find("downloading 333\ndownloading 666\ndownloading 1000\nfinished 1000\n"),
            std::string::npos)
      << run.standardOutput;
}

TEST(FakeYtDlpTest, aFilterRejectionIsALineOnStandardOutputAndExitZero) {
  testing_support::TempDir dir;
  FakeYtDlp fake(dir.path());
  fake.add({.steps = {filterRejection("A title")}});
  auto run = runFake(fake, {"--match-filter", "!is_live & availability != premium_only"});
  ASSERT_TRUE(run.status);
  // The line quotes the filter expression of the run itself, so the fake must take it from the
  // arguments; the step supplies just the title.
  EXPECT_EQ(
      run.standardOutput,
      "[download] A title does not pass filter (!is_live & availability != premium_only), skipping ..\n");
  EXPECT_EQ(run.standardError, "");
}

TEST(FakeYtDlpTest, aListingPrintsOnlyThePositionsTheRunSelects) {
  testing_support::TempDir dir;
  FakeYtDlp fake(dir.path());
  fake.add({.steps = {listing("v", 12)}});
  struct Case {
    std::vector<std::string> selection;
    std::string want;
  };
  // The listing has 12 entries. A range that reaches past the end, such as 10:20, stops at 12, and
  // one that starts past it, such as 13:20, prints nothing and still succeeds.
  const std::vector<Case> cases{
      {{},
       "v00001\nv00002\nv00003\nv00004\nv00005\nv00006\nv00007\nv00008\nv00009\nv00010\nv00011\nv00012\n"},
      {{"--playlist-items", "10:20"}, "v00010\nv00011\nv00012\n"},
      {{"--playlist-items", "2:3"}, "v00002\nv00003\n"},
      {{"--playlist-items", "13:20"}, ""},
      {{"--playlist-end", "2"}, "v00001\nv00002\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--skip-download", "--get-id", "--flat-playlist"};
    args.insert(args.end(), c.selection.begin(), c.selection.end());
    args.push_back("https://www.youtube.com/channel/UC1/videos");
    auto run = runFake(fake, args);
    ASSERT_TRUE(run.status);
    EXPECT_EQ(run.standardOutput, c.want) << testing::PrintToString(c.selection);
  }
  // The id is computed without a run, so a position far beyond the 12 listed entries works too.
  EXPECT_EQ(listedID("v", 851), "v00851");
}

}  // namespace
}  // namespace fakes
