// The installer's run in this process, where a test can make a step fail.
#include "zentriupdate/installer.h"

#include "base/log/log_test_support.h"
#include "zentriupdate/installer_test_support.h"

namespace zentriupdate {
namespace {

using base::log::testing::MemoryWriter;

// Runs the installer by a direct call, with an environment that captures both output streams in
// memory and lets a test swap the rename step for one that fails. A test adjusts env first, then
// calls run, then compares the exit code, the captured text and the files. The fixture and env
// hold the same writers, so a test that replaces one must set it in both places, or out and err
// would read the wrong one.
class InstallerTest : public InstallerFixture {
 protected:
  // argv points into the strings of args, which live until the call returns. The program name
  // takes the first place, as in main.
  int run(std::vector<std::string> args) {
    std::vector<const char*> argv{"zentriupdate"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    return runInstaller(argv, env);
  }

  std::string out() const { return standardOutput->text(); }
  std::string err() const { return standardError->text(); }

  std::shared_ptr<MemoryWriter> standardOutput = std::make_shared<MemoryWriter>();
  std::shared_ptr<MemoryWriter> standardError = std::make_shared<MemoryWriter>();
  // Must stay below the two writers: members are initialised in order of declaration, and this one
  // copies their pointers.
  InstallerEnvironment env{.standardOutput = standardOutput, .standardError = standardError};
};

TEST_F(InstallerTest, whenTheNewProgramCannotTakeTheTargetsNameTheOldOneRunsOn) {
  fs::path asset = stageNewProgram(root / "stage");
  // Fails just the step that gives the new program the target's name. Moving the target to its
  // backup passes, since "to" is another path, and so does moving the backup back, since "from" is
  // the backup.
  env.replace.rename = [this](const fs::path& from, const fs::path& to) -> base::Status {
    if (to == target && from != backupPathOf(target)) return base::fail("rename: read-only file system");
    return renameFile(from, to);
  };
  std::string before = bytesOf(target);

  EXPECT_EQ(run({asset.string(), target.string()}), 1);
  EXPECT_EQ(err(), "Error: failed to move new binary: rename: read-only file system\n");
  EXPECT_EQ(bytesOf(target), before);
  EXPECT_EQ(modeOf(target) & 0111, 0111u);
  EXPECT_EQ(namesIn(appFolder), std::vector<std::string>{"zentrisync-desktop"});
  EXPECT_EQ(bytesOf(asset), bytesOf(kNewProgram)) << "the new program is put back where it was";
  EXPECT_EQ(firstStart(), "A " + appFolder.string() + " 0");
  EXPECT_EQ(out().find("Update completed successfully!"), std::string::npos);
}

TEST_F(InstallerTest, aNewProgramThatCannotStartIsReplacedByTheOldOneAgain) {
  // Plain text takes the target's name without trouble and fails only when started, so here the
  // old program must be restored after a completed replacement.
  fs::path asset = root.write("stage/zentriupdate-asset-zentrisync-desktop", "no program at all\n");

  EXPECT_EQ(run({asset.string(), target.string()}), 1);
  EXPECT_TRUE(err().starts_with("Error: failed to start application: ")) << err();
  EXPECT_EQ(bytesOf(target), bytesOf(kOldProgram));
  EXPECT_EQ(namesIn(appFolder), std::vector<std::string>{"zentrisync-desktop"});
  EXPECT_EQ(firstStart(), "A " + appFolder.string() + " 0");
}

TEST_F(InstallerTest, aMissingAssetEndsTheRunInEitherMode) {
  std::string missing = (root / "gone").string();
  for (std::vector<std::string> args :
       {std::vector<std::string>{missing, target.string()},
        std::vector<std::string>{missing, target.string(), "--restart-only"}}) {
    // A fresh writer for each round lets err() be compared as a whole. Standard output keeps
    // collecting over both rounds.
    standardError = std::make_shared<MemoryWriter>();
    env.standardError = standardError;
    EXPECT_EQ(run(args), 1);
    EXPECT_EQ(err(), "Error: asset file not found: " + missing + "\n");
  }
  EXPECT_NE(out().find(R"("msg":"asset file not found")"), std::string::npos) << out();
  EXPECT_FALSE(fs::exists(marker)) << "nothing was started";
}

TEST_F(InstallerTest, restartOnlyStartsTheTargetWithoutReplacingIt) {
  // The asset must exist even with --restart-only, so the target itself is passed as the asset.
  EXPECT_EQ(run({target.string(), target.string(), "--restart-only", "--wait-pid", "0"}), 0);
  EXPECT_EQ(err(), "");
  EXPECT_EQ(firstStart(), "A " + appFolder.string() + " 0");
  EXPECT_EQ(bytesOf(target), bytesOf(kOldProgram));
  EXPECT_NE(out().find("restart-only relaunch completed successfully"), std::string::npos);
  EXPECT_EQ(out().find("waiting for process to exit"), std::string::npos) << "no wait for pid 0";
  EXPECT_EQ(out().find("Update completed successfully!"), std::string::npos);
}

TEST_F(InstallerTest, anUnusableLogFileFallsBackToStandardOutput) {
  // A plain file with the folder's name makes creating the log folder fail. That costs a warning,
  // not the update: the exit code stays 0.
  root.write("logs", "a file where the log folder should be");
  fs::path asset = stageNewProgram(root / "stage");
  EXPECT_EQ(run({asset.string(), target.string(), "--log-file", (root / "logs" / "zentrisync.log").string()}),
            0);
  EXPECT_TRUE(err().starts_with("warning: failed to create log directory: ")) << err();
  EXPECT_TRUE(out().ends_with("Update completed successfully!\n"));
  EXPECT_EQ(firstStart(), "B " + appFolder.string() + " 0");
}

}  // namespace
}  // namespace zentriupdate
