// The fixture of the Updater's tests: an application folder that does not
// exist yet, the release feeds on 127.0.0.1, a fake clock and captured logs.
// The "executables" are shell scripts that print their version.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/fake_clock.h"
#include "base/log/capturing_handler.h"
#include "fakes/release_feed_fake.h"
#include "support/temp_dir.h"
#include "ytdlpupdate/updater.h"

namespace ytdlpupdate {

namespace fs = std::filesystem;
using Feed = fakes::ReleaseFeedFake::Feed;

// Passes on the string's own buffer and length, so keep the string alive and unchanged for as long
// as the result is used; a temporary would be gone at the end of the statement.
inline assets::CarriedBytes bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline std::string versionScript(const std::string& version) { return "#!/bin/sh\necho " + version + "\n"; }

class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterOptions options() {
    UpdaterOptions o;
    o.releaseApiBase = feed.apiBase();
    o.clock = &clock;
    o.logger = base::log::Logger(logs);
    o.allowLoopbackHttp = true;
    return o;
  }
  std::unique_ptr<Updater> makeUpdater() { return makeUpdater(options()); }
  // A test that wants other carried bytes has to change `carried` before this call.
  std::unique_ptr<Updater> makeUpdater(UpdaterOptions o) {
    return std::make_unique<Updater>(folder, bytesOf(carried), std::move(o));
  }

  fs::path installed() const { return folder / "yt-dlp"; }
  fs::path staged() const { return folder / "yt-dlp.new"; }
  static std::string read(const fs::path& file) { return testing_support::TempDir::read(file); }
  // Gives 0 for a missing file. The mask keeps the setuid, setgid and sticky bits next to the
  // permissions.
  static unsigned mode(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }
  // The names in the application folder, sorted.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that does not exist sets ec, so the loop body never runs and the list is empty
    // instead of an exception being thrown.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // Stages `release` through a check and a download.
  void stage(std::unique_ptr<Updater>& updater, const fakes::FakeRelease& release) {
    feed.publish(Feed::stable, release);
    ASSERT_TRUE(updater->CheckForUpdate(base::Context::background()));
    // DownloadUpdate is given no release, so the check has to come first. A failed ASSERT leaves
    // just this helper, and the calling test runs on.
    auto downloaded = updater->DownloadUpdate(base::Context::background());
    ASSERT_TRUE(downloaded) << downloaded.error().text();
  }

  testing_support::TempDir dir;
  // Members are initialised in the order they are declared, so `dir` must stay above this one.
  fs::path folder = dir.path() / "Zentrisync";
  fakes::ReleaseFeedFake feed;
  base::FakeClock clock;
  std::shared_ptr<base::log::CapturingHandler> logs = std::make_shared<base::log::CapturingHandler>();
  std::string carried = versionScript("2026.03.17");
  std::string newBuild = versionScript("2026.03.18");
};

}  // namespace ytdlpupdate
