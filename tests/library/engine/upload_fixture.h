// An engine for the tests of the upload stage: downloaded videos as the
// download stage leaves them (files on disk, rows registered, status 25),
// the upload events the engine sent, and, for the tests that upload, the
// real tus server and the upload service's fake listing.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "fakes/upload_service_fake.h"
#include "library/db/video_status.h"
#include "peers/tus_server_process.h"
#include "support/wait_for.h"

namespace library {

inline constexpr const char* kUploadChannel = "UCupload0000000000000000";
inline constexpr const char* kUploadToken = "acct-token";

class UploadTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    channel_ = addChannel(kUploadChannel, kUploadToken);
  }

  // The engine, uploading to `tusEndpoint` (nothing listens by default).
  Library& buildEngine(std::vector<LibraryOption> extra = {}) {
    std::vector<LibraryOption> options = {
        WithAppVersion("9.8.7"), WithVessorServer(service_.url()),
        // One upload slot, and no resizer moving slots behind the tests.
        WithConcurrency({.Mode = "separate", .Downloads = 1, .Uploads = 1}),
        WithUploadTimeout(std::chrono::hours(24)),
        WithUploadProgressCallback([this](const UploadProgressEvent& event) {
          std::lock_guard lock(eventsMu_);
          events_.push_back(event);
        })};
    options.insert(options.end(), extra.begin(), extra.end());
    return build(std::move(options));
  }

  std::filesystem::path downloads() const { return dir_ / "downloads"; }
  std::filesystem::path videoFolder(const std::string& youtubeID) const {
    return downloads() / kUploadChannel / youtubeID;
  }
  std::filesystem::path packagePath(const std::string& youtubeID) const {
    return downloads() / "uploads" / (youtubeID + ".zip");
  }

  // A video in 25 with two stream files and its metadata file, registered
  // as the download stage does.
  queries::Video downloadedVideo(const std::string& youtubeID, size_t streamBytes = 3000) {
    std::string folder = std::string(kUploadChannel) + "/" + youtubeID;
    std::vector<std::string> paths = {folder + "/" + youtubeID + ".f137.mp4",
                                      folder + "/" + youtubeID + ".f140.m4a",
                                      folder + "/" + youtubeID + ".info.json"};
    writeFile(paths[0], pattern(streamBytes, 'v'));
    writeFile(paths[1], pattern(streamBytes / 3, 'a'));
    writeFile(paths[2], R"({"id":")" + youtubeID + R"("})");
    queries::Video added = addVideo(channel_.ID, youtubeID);
    auto registered = lib_->addVideoFiles(paths, video(added.ID), folder);
    EXPECT_TRUE(registered) << registered.error().text();
    return video(added.ID);
  }

  void writeFile(const std::filesystem::path& relative, const std::string& content) const {
    std::filesystem::path path = downloads() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  static std::string pattern(size_t size, char seed) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(seed + (i * 7 + i / 251) % 61);
    return text;
  }

  // Waits for `condition`, moving the fake clock on whenever anything
  // waits on it.
  template <typename Condition>
  bool driveUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return testing_support::waitFor(
        [&] {
          if (condition()) return true;
          if (clock_.pendingTimers() > 0) clock_.advance(std::chrono::milliseconds(100));
          return false;
        },
        timeout);
  }

  std::vector<UploadProgressEvent> events() const {
    std::lock_guard lock(eventsMu_);
    return events_;
  }

  int64_t fileRows(int64_t videoID) {
    return scalar<int64_t>("SELECT COUNT(*) FROM files WHERE video_id = ?", {videoID});
  }

  fakes::UploadServiceFake service_{kUploadToken};
  queries::Channel channel_;
  mutable std::mutex eventsMu_;
  std::vector<UploadProgressEvent> events_;
};

// The same against the real tus server.
class UploadPeerTest : public UploadTest {
 protected:
  void SetUp() override {
    UploadTest::SetUp();
    std::filesystem::create_directories(dir_ / "store");
    auto started = peers::TusServerProcess::start(dir_ / "store");
    // A missing Node or missing packages must fail the test, never skip it.
    ASSERT_TRUE(started) << started.error().text();
    server_ = std::move(*started);
  }

  Library& buildEngine(std::vector<LibraryOption> extra = {}) {
    extra.insert(extra.begin(), WithTusServer(server_->endpoint()));
    return UploadTest::buildEngine(std::move(extra));
  }

  // The ids of the uploads the server holds.
  std::vector<std::string> storedUploads() const {
    std::vector<std::string> ids;
    for (const auto& entry : std::filesystem::directory_iterator(server_->storeDir())) {
      if (entry.path().extension() != ".json") ids.push_back(entry.path().filename().string());
    }
    return ids;
  }

  std::unique_ptr<peers::TusServerProcess> server_;
};

}  // namespace library
