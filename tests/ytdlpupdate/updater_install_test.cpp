/*
 * These tests cover how an executable gets into place: the carried copy when none is installed,
 * and a staged update through InstallUpdate or the first BinaryPath call. A staged file is checked
 * against its stored record before it replaces anything, and a mismatch or a missing record
 * deletes it. Busy files are simulated by BusyRename, passed in through UpdaterOptions. InstallRun
 * performs the install on its own thread while the test moves a fake clock, so the waits take no
 * real time.
 */
#include <atomic>
#include <cerrno>
#include <optional>
#include <thread>

#include "assets/carried.h"
#include "base/system_error.h"
#include "ytdlpupdate/staging.h"
#include "ytdlpupdate/updater_test_support.h"

namespace ytdlpupdate {
namespace {

using namespace std::chrono_literals;

TEST_F(UpdaterTest, theCarriedCopyIsWrittenWhenNoneIsInstalled) {
  auto updater = makeUpdater();
  auto path = updater->BinaryPath();
  ASSERT_TRUE(path) << path.error().text();
  EXPECT_EQ(*path, installed());
  EXPECT_EQ(read(installed()), carried);
  EXPECT_EQ(mode(installed()), 0755u);
  EXPECT_EQ(mode(folder), 0700u);
  EXPECT_EQ(entries(), std::vector<std::string>{"yt-dlp"});
  ASSERT_TRUE(logs->find("extracting embedded yt-dlp binary"));

  // An installed copy is kept as it is.
  dir.write("Zentrisync/yt-dlp", newBuild);
  ASSERT_TRUE(updater->BinaryPath());
  EXPECT_EQ(read(installed()), newBuild);
  // The count is still one, so the second BinaryPath call did not extract again.
  EXPECT_EQ(logs->findAll("extracting embedded yt-dlp binary").size(), 1u);
}

// Uses the bytes built into the program instead of the fixture's script, and compares the written
// file with them in full.
TEST_F(UpdaterTest, theProgramsOwnCarriedCopyIsWhatGetsInstalled) {
  Updater updater(folder, assets::YtDlpExecutable(), options());
  auto path = updater.BinaryPath();
  ASSERT_TRUE(path) << path.error().text();
  std::span<const std::uint8_t> carriedBytes = assets::YtDlpExecutable();
  EXPECT_EQ(read(*path), std::string(carriedBytes.begin(), carriedBytes.end()));
}

TEST_F(UpdaterTest, withoutCarriedBytesAMissingCopyIsAnError) {
  // Emptied before makeUpdater, so this updater is built with nothing to extract.
  carried.clear();
  auto updater = makeUpdater();
  auto path = updater->BinaryPath();
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().text(), "no embedded yt-dlp binary available");
  EXPECT_EQ(updater->GetCurrentVersion(), "unknown");
}

TEST_F(UpdaterTest, aStagedUpdateIsReadyAtStartAndInstalledBeforeTheFirstPath) {
  {
    // The first updater is destroyed at the end of this block. The second can know of the staged
    // update only from the folder.
    auto first = makeUpdater();
    stage(first, fakes::typicalRelease("2026.03.18", newBuild));
  }
  auto updater = makeUpdater();
  updater->SeedCurrentVersion("2026.03.17");  // so that the status asks no executable
  EXPECT_EQ(updater->GetStatus().State, "ready");
  EXPECT_TRUE(updater->HasStagedUpdate());

  auto path = updater->BinaryPath();
  ASSERT_TRUE(path) << path.error().text();
  EXPECT_EQ(read(*path), newBuild);
  EXPECT_FALSE(updater->HasStagedUpdate());
  EXPECT_EQ(entries(), std::vector<std::string>{"yt-dlp"});
  // The seeded 2026.03.17 must not outlive the install, or the old version would still be
  // reported.
  EXPECT_EQ(updater->GetCurrentVersion(), "2026.03.18") << "no release known: the executable is asked";
}

TEST_F(UpdaterTest, aStagedFileThatNoLongerMatchesItsRecordIsDeletedNotInstalled) {
  auto updater = makeUpdater();
  stage(updater, fakes::typicalRelease("2026.03.18", newBuild));
  // Replaces the staged bytes but leaves the record of the earlier download, so the digest no
  // longer fits.
  dir.write("Zentrisync/yt-dlp.new", versionScript("swapped"));

  auto installedUpdate = updater->InstallUpdate();
  ASSERT_FALSE(installedUpdate);
  EXPECT_TRUE(base::is(installedUpdate.error(), ErrSecurityCheckFailed));
  EXPECT_EQ(
      installedUpdate.error().text(),
      "failed to install update: security check failed - the downloaded file may be corrupted. Please try "
      "again");
  EXPECT_EQ(updater->GetStatus().State, "error");
  EXPECT_FALSE(updater->HasStagedUpdate());
  EXPECT_EQ(read(installed()), carried);
  EXPECT_EQ(entries(), std::vector<std::string>{"yt-dlp"});
}

// The file alone counts as staged, because the record is consulted only when installing.
// BinaryPath then drops the file, logs the failure and still returns a usable path to the carried
// copy.
TEST_F(UpdaterTest, aStagedFileWithoutItsRecordIsNeverInstalled) {
  fs::create_directories(folder);
  dir.write("Zentrisync/yt-dlp.new", newBuild);
  auto updater = makeUpdater();
  EXPECT_TRUE(updater->HasStagedUpdate());
  auto path = updater->BinaryPath();
  ASSERT_TRUE(path);
  EXPECT_EQ(read(*path), carried);
  EXPECT_FALSE(updater->HasStagedUpdate());
  EXPECT_FALSE(fs::exists(staged()));
  ASSERT_TRUE(logs->find("failed to install staged yt-dlp update on startup"));
}

TEST_F(UpdaterTest, installRefusesWithoutAStagedUpdate) {
  auto updater = makeUpdater();
  auto none = updater->InstallUpdate();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "no update staged for installation");
  EXPECT_EQ(updater->GetStatus().State, "idle");

  stage(updater, fakes::typicalRelease("2026.03.18", newBuild));
  // Removing the file behind the updater's back makes the second refusal differ from the first,
  // which had nothing staged at all.
  fs::remove(staged());
  auto missing = updater->InstallUpdate();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(),
            "staged update file not found: stat " + staged().string() + ": no such file or directory");
  EXPECT_EQ(updater->GetStatus().State, "ready") << "the early refusals leave the state";
  EXPECT_FALSE(updater->HasStagedUpdate());
}

// A rename that reports ETXTBSY a set number of times and then performs the real one. The counters
// are atomic because the install may run on another thread than the test.
class BusyRename {
 public:
  explicit BusyRename(int busyTimes) : busyLeft_(busyTimes) {}
  RenameFunction function() {
    // The returned function keeps a pointer to this object, which must therefore outlive the
    // updater using it. The tests declare it first for that reason.
    return [this](const fs::path& from, const fs::path& to) -> base::Status {
      ++calls_;
      // fetch_sub returns the value before the subtraction. Starting from 3, the calls see 3, 2
      // and 1 and fail, and the fourth sees 0 and renames.
      if (busyLeft_.fetch_sub(1) > 0)
        return base::fail(base::systemError("rename " + from.string(), ETXTBSY));
      return renameFile(from, to);
    };
  }
  int calls() const { return calls_; }

 private:
  std::atomic<int> busyLeft_;
  std::atomic<int> calls_ = 0;
};

// Runs InstallUpdate on a thread of its own, since its waits need the test
// to move the clock.
class InstallRun {
 public:
  InstallRun(Updater& updater, base::FakeClock& clock) : clock_(clock) {
    thread_ = std::jthread([this, &updater] {
      result_ = updater.InstallUpdate();
      // Set after result_, so a thread that sees it true can also read the result.
      finished_ = true;
    });
  }
  // Lets the remaining waits run out, so the thread always ends.
  ~InstallRun() { finish(); }

  bool finished() const { return finished_; }
  // Can be called again: the destructor repeats it after a test has, and then finds the thread
  // already joined.
  base::Status finish() {
    while (!finished_) {
      // The 10 ms limit lets the loop look at finished_ again when the install ends without
      // another wait. A step of 2 s is enough to end the longest wait.
      if (clock_.waitForTimers(1, 10ms)) clock_.advance(2s);
    }
    if (thread_.joinable()) thread_.join();
    return *result_;
  }

 private:
  base::FakeClock& clock_;
  std::atomic<bool> finished_ = false;
  std::optional<base::Status> result_;
  std::jthread thread_;
};

TEST_F(UpdaterTest, aBusyFileIsRetriedWithGrowingWaits) {
  BusyRename rename(3);
  UpdaterOptions o = options();
  o.rename = rename.function();
  auto updater = makeUpdater(o);
  stage(updater, fakes::typicalRelease("2026.03.18", newBuild));

  InstallRun install(*updater, clock);
  // Each wait is 250 ms longer than the last. Stopping 1 ms short must leave the timer pending,
  // and the final millisecond lets the next attempt run.
  for (base::Duration wait : {250ms, 500ms, 750ms}) {
    ASSERT_TRUE(clock.waitForTimers(1));
    clock.advance(wait - 1ms);
    EXPECT_EQ(clock.pendingTimers(), 1u) << "waited less than " << wait.count() << " ns";
    clock.advance(1ms);
  }
  base::Status result = install.finish();
  ASSERT_TRUE(result) << result.error().text();
  // Three busy attempts and the one that succeeds. Staging adds none, since it does not go through
  // this function.
  EXPECT_EQ(rename.calls(), 4);
  EXPECT_EQ(read(installed()), newBuild);
  auto retries = logs->findAll("yt-dlp install blocked by file lock; retrying");
  ASSERT_EQ(retries.size(), 3u);
  EXPECT_EQ(retries[2].text("attempt"), "3");
}

TEST_F(UpdaterTest, aFileBusyPastThirtySecondsKeepsTheUpdateStaged) {
  // Far more failures than 30 seconds of retries can use up, so the file stays busy to the end.
  BusyRename rename(1000);
  UpdaterOptions o = options();
  o.rename = rename.function();
  auto updater = makeUpdater(o);
  stage(updater, fakes::typicalRelease("2026.03.18", newBuild));

  base::Status result = InstallRun(*updater, clock).finish();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(),
            "yt-dlp is still in use by another process; update will retry automatically");
  UpdaterStatus status = updater->GetStatus();
  EXPECT_EQ(status.State, "error");
  EXPECT_EQ(status.Error, result.error().text());
  EXPECT_TRUE(updater->HasStagedUpdate());
  EXPECT_EQ(read(staged()), newBuild);
  EXPECT_EQ(read(installed()), carried);
  ASSERT_TRUE(logs->find("yt-dlp install still file-locked after retries"));
  EXPECT_GE(rename.calls(), 15);  // 30 s of waits, 2 s each at most
}

TEST_F(UpdaterTest, anInstallFailureThatIsNotABusyFileKeepsTheInstalledCopy) {
  UpdaterOptions o = options();
  o.rename = [](const fs::path& from, const fs::path&) -> base::Status {
    return base::fail(base::systemError("rename " + from.string(), EACCES));
  };
  auto updater = makeUpdater(o);
  stage(updater, fakes::typicalRelease("2026.03.18", newBuild));

  // Called directly on the test's thread: an error other than a busy file must not wait, and
  // nothing here would move the clock.
  auto result = updater->InstallUpdate();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(),
            "failed to install update: rename " + staged().string() + ": permission denied");
  EXPECT_EQ(updater->GetStatus().State, "error");
  // The status holds the bare cause, while the returned error has a prefix in front of it.
  EXPECT_EQ(updater->GetStatus().Error, "rename " + staged().string() + ": permission denied");
  EXPECT_EQ(read(installed()), carried);
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

}  // namespace
}  // namespace ytdlpupdate
