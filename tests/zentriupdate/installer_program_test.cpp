// The installer as the desktop program starts it: the built executable, a
// process to wait for, a target in a folder of its own.
#include <nlohmann/json.hpp>

#include "base/proc/command.h"
#include "base/proc/exit_status.h"
#include "base/proc/run.h"
#include "base/strings.h"
#include "zentriupdate/archive_builder.h"
#include "zentriupdate/installer_test_support.h"

namespace zentriupdate {
namespace {

// The tests start the built installer as a child process and judge it from outside: by its exit
// code, its two captured output streams, the files it leaves behind and the marker line of the
// program it starts. It runs with the fixture's tmp folder as TMPDIR, so leftovers of unpacking
// show up there. An expected marker line beginning with "B" means that the new program was
// started, one beginning with "A" the old one.
const fs::path kInstaller = ZS_INSTALLER;

// An error that carries no exit status becomes -1, so a check for exit code 1 cannot pass on a run
// that failed in some other way.
int exitCodeOf(const proc::RunOutput& run) {
  if (run.status) return 0;
  const proc::ExitStatus* status = base::as<proc::ExitStatus>(run.status.error());
  return status ? status->code : -1;
}

class InstallerProgramTest : public InstallerFixture {
 protected:
  proc::RunOutput runInstaller(std::vector<std::string> args, fs::path workingDir = {}) {
    proc::Options options;
    options.program = kInstaller;
    options.args = std::move(args);
    options.setEnv = {{"TMPDIR", tmp.string()}};
    options.workingDir = std::move(workingDir);
    return proc::run(base::Context::background(), std::move(options));
  }

  // A process that ends after `ms` milliseconds.
  proc::Command startSleeper(int ms) {
    proc::Options options;
    options.program = kOldProgram;
    options.args = {"sleep", std::to_string(ms)};
    proc::Command sleeper(std::move(options));
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
    // void.
    EXPECT_TRUE(sleeper.start());
    return sleeper;
  }

  // Parsed as ordered_json because a plain json object sorts its keys, and the test checks the
  // order in which they were written. The text after the last newline is an empty piece and is
  // skipped.
  std::vector<nlohmann::ordered_json> logLines() {
    std::vector<nlohmann::ordered_json> lines;
    std::string text = testing_support::TempDir::read(logFile);
    for (const std::string& line : base::split(text, "\n")) {
      if (!line.empty()) lines.push_back(nlohmann::ordered_json::parse(line));
    }
    return lines;
  }

  // Entry i belongs to lines[i], so a position found here can index the parsed lines.
  static std::vector<std::string> messages(const std::vector<nlohmann::ordered_json>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) out.push_back(line.at("msg"));
    return out;
  }

  // The fixture does not create the "logs" folder, so the installer has to.
  fs::path logFile = root / "logs" / "zentrisync.log";
};

TEST_F(InstallerProgramTest, helpGoesToStandardOutputAndParseErrorsToStandardError) {
  proc::RunOutput help = runInstaller({"--help"});
  EXPECT_TRUE(help.status) << help.status.error().text();
  EXPECT_NE(help.standardOutput.find("Wait for this PID to exit before replacing"), std::string::npos)
      << help.standardOutput;
  EXPECT_EQ(help.standardError, "");

  // "a" and "b" fill the two path arguments, which leaves "abc" as the mistake. The error prefix
  // differs from the "Error: " of a failed run, so parsing stopped before the missing file "a" was
  // looked for.
  proc::RunOutput wrong = runInstaller({"a", "b", "--wait-pid", "abc"});
  ASSERT_FALSE(wrong.status);
  EXPECT_EQ(exitCodeOf(wrong), 1);
  EXPECT_TRUE(wrong.standardError.starts_with("zentriupdate: error: ")) << wrong.standardError;
  EXPECT_EQ(wrong.standardOutput, "");
}

// The parameter is true when the new program is staged on another file system than the target,
// where a plain rename cannot move it.
class ReplaceAcrossFoldersTest : public InstallerProgramTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ReplaceAcrossFoldersTest, waitsReplacesAndStartsTheNewProgram) {
  bool otherFileSystem = GetParam();
  std::optional<testing_support::TempDir> shm;
  fs::path stage = root / "stage";
  if (otherFileSystem) {
    if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no tmpfs at /dev/shm";
    ::setenv("TMPDIR", "/dev/shm", 1);
    // TMPDIR points to /dev/shm just while this folder is made; root already exists and stays
    // where it is.
    shm.emplace();
    ::unsetenv("TMPDIR");
    stage = shm->path();
  }
  fs::path asset = stageNewProgram(stage);
  struct stat stageInfo {
  }, targetInfo{};
  ASSERT_EQ(::stat(stage.c_str(), &stageInfo), 0);
  ASSERT_EQ(::stat(appFolder.c_str(), &targetInfo), 0);
  // Proves that the setup matches the parameter. If both folders shared a file system, the true
  // case would pass without a move across.
  ASSERT_EQ(stageInfo.st_dev != targetInfo.st_dev, otherFileSystem);
  // A stale backup must not stop the replacement, and the folder listing below expects it to be
  // gone as well.
  root.write("app/zentrisync-desktop.backup", "left over from an earlier run");

  // Long enough to be still running when the installer first polls, which the check for elapsed_ms
  // above 0 relies on.
  proc::Command desktop = startSleeper(500);
  proc::RunOutput run = runInstaller({asset.string(), target.string(), "--wait-pid",
                                      std::to_string(desktop.pid()), "--log-file", logFile.string()});
  ASSERT_TRUE(run.status) << run.status.error().text() << "\n" << run.standardError;
  // Waited for only after the installer has ended, so the sleeper may be a zombie while it is
  // polled. That must count as exited, or the installer would time out.
  EXPECT_TRUE(desktop.wait());
  // The "}" closes the last JSON log line: the log goes to standard output even with a log file.
  EXPECT_TRUE(run.standardOutput.ends_with("}\nUpdate completed successfully!\n")) << run.standardOutput;
  EXPECT_EQ(run.standardError, "");

  EXPECT_EQ(bytesOf(target), bytesOf(kNewProgram));
  EXPECT_EQ(modeOf(target), 0755u);
  EXPECT_EQ(namesIn(appFolder), std::vector<std::string>{"zentrisync-desktop"});
  EXPECT_FALSE(fs::exists(asset));
  EXPECT_EQ(firstStart(), "B " + appFolder.string() + " 0");

  std::vector<nlohmann::ordered_json> lines = logLines();
  ASSERT_FALSE(lines.empty());
  for (const auto& line : lines) {
    std::vector<std::string> keys;
    for (const auto& item : line.items()) keys.push_back(item.key());
    // Keeps the first four keys. A line with fewer is padded with empty strings and fails the
    // comparison.
    keys.resize(4);
    EXPECT_EQ(keys, (std::vector<std::string>{"time", "level", "msg", "app"})) << line.dump();
    EXPECT_EQ(line.at("app"), "zentriupdate") << line.dump();
  }
  std::vector<std::string> said = messages(lines);
  // A missing message yields said.size(). The chain of comparisons ends with a check against that
  // size, so it proves presence as well as order: with 10 lines and the last message missing, 10 <
  // 10 fails.
  auto at = [&](std::string_view message) {
    return std::find(said.begin(), said.end(), message) - said.begin();
  };
  EXPECT_LT(at("process exited"), at("target binary replaced"));
  EXPECT_LT(at("target binary replaced"), at("application launched successfully"));
  EXPECT_LT(at("application launched successfully"), at("update completed successfully"));
  EXPECT_LT(at("update completed successfully"), static_cast<long>(said.size()));
  EXPECT_GT(lines[at("process exited")].at("elapsed_ms").get<int>(), 0);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, ReplaceAcrossFoldersTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "otherFileSystem" : "sameFileSystem"; });

TEST_F(InstallerProgramTest, anArchiveIsUnpackedOutOfTheWayAndTheRelativeTargetMadeAbsolute) {
  fs::path asset = root / "stage" / "zentrisync-desktop_linux_amd64.tar.gz";
  fs::create_directories(asset.parent_path());
  // The program is not the first entry and has no execute bits (0644), so the installer must pick
  // it out and set 0755 itself.
  testing_support::writeArchive(
      asset, testing_support::ArchiveFormat::tarGz,
      {{.name = "pkg/README", .content = "read me"},
       {.name = "pkg/zentrisync-desktop", .content = bytesOf(kNewProgram), .mode = 0644}});

  proc::RunOutput run = runInstaller({asset.string(), "app/zentrisync-desktop"}, root.path());
  ASSERT_TRUE(run.status) << run.standardError;
  EXPECT_EQ(bytesOf(target), bytesOf(kNewProgram));
  EXPECT_EQ(modeOf(target), 0755u);
  EXPECT_EQ(firstStart(), "B " + appFolder.string() + " 0");
  EXPECT_TRUE(namesIn(tmp).empty()) << "the extraction folder is removed";
  EXPECT_NE(run.standardOutput.find("\"target\":\"" + target.string() + "\""), std::string::npos);
}

TEST_F(InstallerProgramTest, anArchiveWithoutTheProgramLeavesTheTargetAndStartsIt) {
  // The upper-case ending must still be recognised as an archive; the expected error comes from
  // searching inside it.
  fs::path asset = root / "stage" / "update.TGZ";
  fs::create_directories(asset.parent_path());
  testing_support::writeArchive(asset, testing_support::ArchiveFormat::tarGz,
                                {{.name = "zentrisync-desktop.exe", .content = "a Windows build"}});
  std::string before = bytesOf(target);

  proc::RunOutput run = runInstaller({asset.string(), target.string()});
  ASSERT_FALSE(run.status);
  EXPECT_EQ(exitCodeOf(run), 1);
  EXPECT_EQ(run.standardError,
            "Error: failed to find executable in archive: no executable found in archive\n");
  EXPECT_EQ(bytesOf(target), before);
  EXPECT_TRUE(namesIn(tmp).empty()) << "the extraction folder is removed";
  EXPECT_EQ(namesIn(appFolder), std::vector<std::string>{"zentrisync-desktop"});
  // Although the run failed with 1, the untouched old program is started, so the user is not left
  // without one.
  EXPECT_EQ(firstStart(), "A " + appFolder.string() + " 0");
}

}  // namespace
}  // namespace zentriupdate
