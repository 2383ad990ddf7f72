// A fake yt-dlp for tests: an executable "yt-dlp" in a test's folder that
// runs fake_ytdlp.py with a scenario of rules, and the record of every run's
// arguments. fake_ytdlp.py documents the scenario format; the helpers below
// build its rules and steps.
//
//   fakes::FakeYtDlp fake(dir.path());
//   fake.add({.match = fakes::hasArgs({"--version"}), .steps = {fakes::out("2026.03.17")}});
//   fake.add({.steps = {fakes::err("ERROR: [youtube] abc: Private video")}, .exit = 1});
//   downloader::New(assets::NewBinary(fake.executable()), ...);
//   EXPECT_EQ(fake.invocations().at(0).args, ...);
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace fakes {

using Json = nlohmann::json;

struct FakeRule {
  // Conditions on the arguments, all of which must hold (see the script).
  Json match = Json::object();
  // Applies at most this often; later runs fall through to the next rule.
  std::optional<int> times = std::nullopt;
  std::vector<Json> steps;
  int exit = 0;
};

struct FakeInvocation {
  int invocation = 0;
  int rule = -1;  // index of the rule that applied, -1 for the default
  std::vector<std::string> args;
  int pid = 0;
  std::string cwd;
};

class FakeYtDlp {
 public:
  // Writes the scenario, the record and the executable into `folder`.
  explicit FakeYtDlp(const std::filesystem::path& folder);

  // Appends a rule (rules are tried in order) and rewrites the scenario.
  FakeYtDlp& add(FakeRule rule);
  // What runs when no rule matches; without one the fake fails with 2.
  FakeYtDlp& setDefault(FakeRule rule);

  const std::filesystem::path& executable() const { return executable_; }
  std::vector<FakeInvocation> invocations() const;

 private:
  void save() const;

  std::filesystem::path folder_;
  std::filesystem::path scenario_;
  std::filesystem::path record_;
  std::filesystem::path executable_;
  std::vector<FakeRule> rules_;
  std::optional<FakeRule> default_;
};

// Conditions.
Json hasArgs(std::vector<std::string> args);
Json optionIs(const std::string& option, const std::string& value);

// Steps.
Json out(const std::string& line);
Json err(const std::string& line);
Json outRaw(const std::string& text);
// One progress line through the run's "--progress-template".
Json progress(Json values);
Json writeOutput(const std::string& formatId, const std::string& ext, size_t size);

// One format of a download.
struct FakeFormat {
  std::string formatId;
  std::string ext;
  size_t size = 0;
  // The file's bytes: this text repeated and cut at `size`; zeros when empty.
  std::string fill{};
};
// yt-dlp's download of the selected formats, named as yt-dlp names them:
// one format at the output template; several as parts beside the merged
// name (V.f137+140.f137.mp4, V.f137+140.f140.m4a), merged into it and
// deleted when `ffmpeg` is on yt-dlp's PATH. Progress lines follow the run's
// template; a part over "--max-filesize" is skipped as yt-dlp skips it.
// Each part goes through "<name>.part" as yt-dlp writes it; with `chunks`
// above 1 in that many pieces, `chunkDelaySeconds` apart, each followed by
// a progress line.
Json download(std::vector<FakeFormat> formats, bool ffmpeg = false, int chunks = 1,
              double chunkDelaySeconds = 0);
// A channel tab of `count` entries as "--get-id" lists them, honouring the
// run's "--playlist-items first:last" or "--playlist-end last": the id at
// position n (from 1) is `prefix` followed by n in five digits.
Json listing(const std::string& prefix, int count);
// The id that `listing` prints at `position`.
std::string listedID(const std::string& prefix, int position);
// yt-dlp's line on standard output for a video its "--match-filter"
// refuses (exit 0, nothing written).
Json filterRejection(const std::string& title);
Json writeInfoJson(Json metadata);
Json sleepFor(double seconds);
Json waitForFile(const std::filesystem::path& path);
Json ignoreSigterm();
// A child in the fake's process group, ignoring SIGTERM, holding the
// fake's output pipes; its process id goes into `pidFile`.
Json spawnChild(const std::filesystem::path& pidFile);
Json writePid(const std::filesystem::path& pidFile);
Json repeat(int count, std::vector<Json> steps);
Json waitForever();

}  // namespace fakes
