// An engine over a migrated database in a temporary folder, on a fake
// clock, with its records captured.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/fake_clock.h"
#include "base/log/capturing_handler.h"
#include "downloader/downloader.h"
#include "library/db/queries/store_fixture.h"
#include "library/engine/library.h"

namespace library {

class EngineTest : public queries::StoreTest {
 protected:
  void TearDown() override {
    if (lib_) lib_->Shutdown();
  }

  // Addresses nothing listens on: these tests reach no peer.
  std::vector<LibraryOption> requiredOptions() {
    auto ytdlp = downloader::New(assets::NewBinary("/bin/false"), (dir_ / "downloads").string(),
                                 {downloader::WithLogger(base::log::Logger(logs_))});
    return {WithTusServer("http://127.0.0.1:9/tus"),
            WithIAPIServer("http://127.0.0.1:9/api"),
            WithVessorServer("http://127.0.0.1:9/vessor"),
            WithDownloader(*ytdlp),
            WithClock(clock_),
            WithLogger(base::log::Logger(logs_))};
  }

  // Builds the engine with the required options followed by `extra`.
  Library& build(std::vector<LibraryOption> extra = {}) {
    std::vector<LibraryOption> options = requiredOptions();
    options.insert(options.end(), extra.begin(), extra.end());
    auto built = New(dir_.path().string(), db_, options);
    EXPECT_TRUE(built.has_value()) << built.error().text();
    lib_ = *built;
    return *lib_;
  }

  // Shuts the engine down when it goes out of scope. A test declares it
  // after the locals its engine threads use, so that they are joined
  // before those locals go.
  struct ShutdownOnExit {
    Library* lib;
    ~ShutdownOnExit() { lib->Shutdown(); }
  };
  [[nodiscard]] ShutdownOnExit shutdownOnExit() { return {lib_.get()}; }

  // Puts the video into `status` directly, as a pick or a stage would.
  void setStatus(int64_t videoID, int64_t status) {
    sql("UPDATE videos SET status_id = ? WHERE id = ?", {status, videoID});
  }

  // From here on every status any statement writes to a video is recorded,
  // in order.
  void recordStatusWrites() {
    sql("CREATE TABLE written_statuses (video_id INTEGER, status_id INTEGER)");
    sql("CREATE TRIGGER record_status AFTER UPDATE OF status_id ON videos "
        "BEGIN INSERT INTO written_statuses VALUES (NEW.id, NEW.status_id); END");
  }

  // The statuses written to the video since recordStatusWrites, in order
  // and separated by spaces.
  std::string statusesWritten(int64_t videoID) {
    return scalar<std::string>("SELECT group_concat(status_id, ' ') FROM written_statuses WHERE video_id = ?",
                               {videoID});
  }

  // How often `status` was written to the video since recordStatusWrites.
  int64_t timesWritten(int64_t videoID, int64_t status) {
    return scalar<int64_t>("SELECT COUNT(*) FROM written_statuses WHERE video_id = ? AND status_id = ?",
                           {videoID, status});
  }

  base::FakeClock clock_;
  std::shared_ptr<base::log::CapturingHandler> logs_ = std::make_shared<base::log::CapturingHandler>();
  std::shared_ptr<Library> lib_;
};

}  // namespace library
