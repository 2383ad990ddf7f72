// An engine over a downloads folder that the test fills with files of a
// given age on the engine's clock.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "engine_fixture.h"
#include "library/db/video_status.h"

namespace library {

class HousekeepingTest : public EngineTest {
 protected:
  static constexpr const char* kChannel = "UCchannel000000000000001";

  void SetUp() override {
    EngineTest::SetUp();
    std::filesystem::create_directories(downloads());
  }

  std::filesystem::path downloads() const { return dir_ / "downloads"; }

  // The option that makes `folder` the engine's downloads folder.
  LibraryOption downloadsAt(const std::string& folder) {
    auto ytdlp = downloader::New(assets::NewBinary("/bin/false"), folder,
                                 {downloader::WithLogger(base::log::Logger(logs_))});
    return WithDownloader(*ytdlp);
  }

  // A file in the downloads folder, last changed `age` before the engine's now.
  std::filesystem::path put(const std::string& relative, base::Duration age = base::Duration::zero()) {
    std::filesystem::path path = dir_.write("downloads/" + relative, "x");
    std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(clock_.now() - age));
    return path;
  }

  // Every file below `folder`, relative to it (links included, folders not).
  static std::set<std::string> filesBelow(const std::filesystem::path& folder) {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (!entry.is_directory() || entry.is_symlink()) {
        found.insert(std::filesystem::relative(entry.path(), folder).string());
      }
    }
    return found;
  }

  queries::Video videoIn(int64_t channelID, const std::string& youtubeID, int64_t status,
                         const std::string& appVersion = "0.7.0") {
    queries::Video v = addVideo(channelID, youtubeID);
    setStatus(v.ID, status);
    sql("UPDATE videos SET app_version = ? WHERE id = ?", {appVersion, v.ID});
    return video(v.ID);
  }

  void registerFile(int64_t videoID, const std::string& relative) {
    auto added =
        q().AddFile(ctx_, {.VideoID = videoID, .Path = relative, .Size = 1, .Checksum = std::nullopt});
    ASSERT_TRUE(added) << added.error().text();
  }
};

}  // namespace library
