// The upload pool against the real tus server: new uploads, resumed ones,
// restarted ones and the repair of one that ran into the upload time-out.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "base/hash.h"
#include "base/http/client.h"
#include "base/log/fanout_handler.h"
#include "packer/unpack.h"
#include "queue_drain.h"
#include "upload_fixture.h"

namespace library {
namespace {

using namespace std::chrono_literals;

// About 10 KiB/s: a package of 600 KB needs a minute, twice the time-out.
constexpr double kSlowLimitMBps = 0.01;
constexpr size_t kSlowPackageBytes = 600000;
constexpr base::Duration kShortUploadTimeout = 30s;

// Runs `action` whenever a record with `message` is written, on the
// writer's thread: a look at the world at that moment of the stage.
class AtMessage final : public base::log::Handler {
 public:
  AtMessage(std::string message, std::function<void()> action)
      : message_(std::move(message)), action_(std::move(action)) {}
  bool enabled(base::log::Level) const override { return true; }
  [[nodiscard]] base::Status handle(const base::log::Record& record) const override {
    if (record.message == message_) action_();
    return base::ok();
  }
  base::log::HandlerPtr withAttrs(std::span<const base::log::Attr>) const override {
    return std::make_shared<AtMessage>(*this);
  }
  base::log::HandlerPtr withGroup(std::string_view) const override {
    return std::make_shared<AtMessage>(*this);
  }

 private:
  std::string message_;
  std::function<void()> action_;
};

// Tells whether anything read a file since the watch began.
class ReadWatch {
 public:
  explicit ReadWatch(const std::filesystem::path& file) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    EXPECT_GE(::inotify_add_watch(fd_, file.c_str(), IN_ACCESS), 0) << file;
  }
  ~ReadWatch() { ::close(fd_); }
  ReadWatch(const ReadWatch&) = delete;
  ReadWatch& operator=(const ReadWatch&) = delete;

  bool read() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return read_;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & IN_ACCESS) read_ = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  int fd_;
  bool read_ = false;
};

class UploadPoolTest : public UploadPeerTest {
 protected:
  // Creates an upload of `package` on the server holding its first `held`
  // bytes, as an earlier attempt would have left it; its id.
  std::string startedUpload(const std::string& package, size_t held) {
    http::Client client;
    http::Request create{.method = "POST", .url = server_->endpoint()};
    create.headers.set("Tus-Resumable", "1.0.0");
    create.headers.set("Upload-Length", std::to_string(package.size()));
    auto created = client.send(base::Context::background(), create);
    EXPECT_TRUE(created && created->status == 201) << (created ? created->body : created.error().text());
    if (!created) return "";
    std::string location(created->headers.get("Location").value_or(""));
    if (held > 0) {
      http::Request patch{.method = "PATCH", .url = location};
      patch.headers.set("Tus-Resumable", "1.0.0");
      patch.headers.set("Upload-Offset", "0");
      patch.body = http::Body::bytes(package.substr(0, held), "application/offset+octet-stream");
      auto patched = client.send(base::Context::background(), patch);
      EXPECT_TRUE(patched && patched->status == 204) << (patched ? patched->body : patched.error().text());
    }
    return std::filesystem::path(location).filename().string();
  }

  nlohmann::json storedInfo(const std::string& id) const {
    return nlohmann::json::parse(testing_support::TempDir::read(server_->storeDir() / (id + ".json")));
  }

  // The registered files of `v` unpacked from what the server stored.
  void expectStoredPackageHolds(const std::string& id, const std::vector<queries::File>& rows,
                                const std::map<std::string, std::string>& contents) {
    std::filesystem::path out = dir_ / ("unpacked-" + id);
    std::filesystem::create_directories(out);
    auto manifest = packer::Unpack(server_->storedFile(id), out);
    ASSERT_TRUE(manifest) << manifest.error().text();
    EXPECT_EQ(manifest->AppVersion, "9.8.7");
    ASSERT_EQ(manifest->Files.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      std::string name = std::filesystem::path(rows[i].Path).filename().string();
      EXPECT_EQ(manifest->Files[i].Path, name);
      EXPECT_EQ(testing_support::TempDir::read(out / name), contents.at(rows[i].Path));
    }
  }

  std::map<std::string, std::string> contentsOf(const std::vector<queries::File>& rows) const {
    std::map<std::string, std::string> contents;
    for (const queries::File& row : rows) {
      contents[row.Path] = testing_support::TempDir::read(downloads() / row.Path);
    }
    return contents;
  }

  std::string packageOf(const queries::Video& v) {
    auto packed = lib_->packVideo(lib_->stopContext(), v, lib_->logger());
    EXPECT_TRUE(packed) << packed.error().text();
    return packed ? testing_support::TempDir::read(packed->path) : "";
  }

  // The clock stands still until then, so that the time-out falls into
  // the transfer.
  bool transferStarted() {
    return testing_support::waitFor([&] { return logs_->find("tus stream synchronized").has_value(); });
  }

  bool reaches(int64_t videoID, int64_t status) {
    return driveUntil([&] { return video(videoID).StatusID == status; });
  }

  // In 35 and through with it: the stage records the status before it
  // removes the files, and says "uploaded" last.
  bool uploaded(const queries::Video& v) {
    return reaches(v.ID, db::kStatusUploaded) &&
           testing_support::waitFor([&] { return sentUploaded(events(), v); });
  }

  // Whether the video's own last event is "uploaded": other videos of the
  // pool may send theirs after it.
  static bool sentUploaded(const std::vector<UploadProgressEvent>& events, const queries::Video& v) {
    UploadProgressEvent uploaded;
    uploaded.VideoID = v.ID;
    uploaded.YoutubeID = v.YoutubeID;
    uploaded.Status = "uploaded";
    uploaded.Progress = 1;
    auto last =
        std::find_if(events.rbegin(), events.rend(), [&](const auto& e) { return e.VideoID == v.ID; });
    return last != events.rend() && *last == uploaded;
  }
};

TEST_F(UploadPoolTest, aDownloadedVideoIsPackedUploadedAndItsLocalFilesGoWhileItsRowsStay) {
  Library& lib = buildEngine();
  queries::Video v = downloadedVideo("peerVideo01", 400000);
  auto rows = lib.getVideoFiles(v.ID);
  ASSERT_TRUE(rows);
  auto contents = contentsOf(*rows);
  QueueDrain drain(lib.ProcessUploads());
  auto stop = shutdownOnExit();

  ASSERT_TRUE(uploaded(v));

  queries::Video done = video(v.ID);
  EXPECT_FALSE(done.ProgressPercentage.has_value());
  ASSERT_EQ(storedUploads(), std::vector<std::string>{done.RemoteID});
  nlohmann::json info = storedInfo(done.RemoteID);
  EXPECT_EQ(std::filesystem::file_size(server_->storedFile(done.RemoteID)), info["size"].get<uint64_t>());
  EXPECT_EQ(info["metadata"]["video_id"], "peerVideo01");
  EXPECT_EQ(info["metadata"]["channel_id"], kUploadChannel);
  EXPECT_EQ(info["metadata"]["artifact_id"], "peerVideo01.zip");
  EXPECT_EQ(info["metadata"]["app_version"], "9.8.7");
  // The digest computed while the package was written is the one of what
  // the server received.
  auto stored = base::hashBytes(base::HashAlgorithm::kSha256,
                                testing_support::TempDir::read(server_->storedFile(done.RemoteID)));
  ASSERT_TRUE(stored);
  EXPECT_EQ(info["metadata"]["checksum_sha256"], stored->hex());
  expectStoredPackageHolds(done.RemoteID, *rows, contents);

  EXPECT_FALSE(std::filesystem::exists(packagePath("peerVideo01")));
  EXPECT_FALSE(std::filesystem::exists(videoFolder("peerVideo01")));
  EXPECT_EQ(fileRows(v.ID), 3);

  std::vector<UploadProgressEvent> sent = events();
  EXPECT_TRUE(sentUploaded(sent, v));
  auto last = std::find_if(sent.rbegin(), sent.rend(), [](const auto& e) { return e.Status == "uploading"; });
  ASSERT_NE(last, sent.rend());
  EXPECT_EQ(last->Progress, 1);
  EXPECT_EQ(last->UploadedBytes, last->TotalBytes);
  EXPECT_FALSE(last->Resumed);
  EXPECT_TRUE(logs_->find("video package written").has_value());
}

// An earlier attempt's upload is taken up where the server stands: no new
// upload is created and only the missing bytes are sent.
TEST_F(UploadPoolTest, aVideoWithARemoteIDAndItsPackageResumesThatUpload) {
  Library& lib = buildEngine();
  struct Resumed {
    queries::Video video;
    std::string package;
    std::string id;
  };
  std::vector<Resumed> videos;
  for (double heldPart : {0.5, 1.0}) {
    queries::Video v = downloadedVideo(heldPart < 1 ? "resumeHalf1" : "resumeWhole", 400000);
    std::string package = packageOf(v);
    std::string id =
        startedUpload(package, static_cast<size_t>(static_cast<double>(package.size()) * heldPart));
    sql("UPDATE videos SET remote_id = ? WHERE id = ?", {id, v.ID});
    videos.push_back({v, package, id});
  }
  const std::vector<std::string> before = storedUploads();
  // The server holds all of this one: there is nothing to send and no
  // digest to compute.
  ReadWatch whole(packagePath(videos[1].video.YoutubeID));
  QueueDrain drain(lib.ProcessUploads());
  auto stop = shutdownOnExit();

  for (const Resumed& r : videos) ASSERT_TRUE(uploaded(r.video));

  EXPECT_FALSE(whole.read()) << "the package of a finished upload was read";
  EXPECT_EQ(storedUploads(), before);
  EXPECT_FALSE(logs_->find("video package written").has_value());
  const std::vector<UploadProgressEvent> all = events();
  for (const Resumed& r : videos) {
    SCOPED_TRACE(r.video.YoutubeID);
    EXPECT_EQ(video(r.video.ID).RemoteID, r.id);
    EXPECT_TRUE(testing_support::TempDir::read(server_->storedFile(r.id)) == r.package);
    EXPECT_FALSE(std::filesystem::exists(packagePath(r.video.YoutubeID)));
    std::vector<UploadProgressEvent> sent;
    std::copy_if(all.begin(), all.end(), std::back_inserter(sent),
                 [&](const UploadProgressEvent& e) { return e.VideoID == r.video.ID; });
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front().Status, "resuming");
    EXPECT_TRUE(sent.front().Resumed);
    for (const UploadProgressEvent& e : sent) {
      if (e.Status == "uploading") EXPECT_TRUE(e.Resumed);
    }
    EXPECT_TRUE(sentUploaded(sent, r.video));
  }
  auto resumed = logs_->findAll("resuming upload");
  ASSERT_EQ(resumed.size(), 2u);
  EXPECT_EQ(resumed[0].text("remote_id"), videos[0].id);
  EXPECT_EQ(resumed[1].text("remote_id"), videos[1].id);
}

TEST_F(UploadPoolTest, aRemoteIDWithAnEmptyPackageIsDroppedForANewUpload) {
  Library& lib = buildEngine();
  queries::Video v = downloadedVideo("emptyPkg001", 200000);
  auto rows = lib.getVideoFiles(v.ID);
  ASSERT_TRUE(rows);
  auto contents = contentsOf(*rows);
  std::string old = startedUpload(std::string(5000, 'x'), 1000);
  sql("UPDATE videos SET remote_id = ? WHERE id = ?", {old, v.ID});
  std::filesystem::create_directories(packagePath(v.YoutubeID).parent_path());
  std::ofstream(packagePath(v.YoutubeID)).flush();
  QueueDrain drain(lib.ProcessUploads());
  auto stop = shutdownOnExit();

  ASSERT_TRUE(uploaded(v));

  std::string fresh = video(v.ID).RemoteID;
  EXPECT_NE(fresh, old);
  std::vector<std::string> stored = storedUploads();
  std::sort(stored.begin(), stored.end());
  std::vector<std::string> want = {old, fresh};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(stored, want);
  EXPECT_EQ(std::filesystem::file_size(server_->storedFile(old)), 1000u);
  expectStoredPackageHolds(fresh, *rows, contents);
  EXPECT_EQ(logs_->find("remote id set but upload package missing, restarting upload")->text("remote_id"),
            old);
}

TEST_F(UploadPoolTest, anUploadPastTheTimeOutThatTheServiceListsAsProcessedEndsUploaded) {
  apitypes::Upload listed;
  listed.ChannelID = kUploadChannel;
  listed.VideoID = "slowVideo01";
  listed.Status = apitypes::UploadStatusProcessed;
  service_.addUpload(listed);
  Library& lib = buildEngine({WithUploadTimeout(kShortUploadTimeout)});
  queries::Video v = downloadedVideo("slowVideo01", kSlowPackageBytes);
  lib.SetUploadRateLimit(kSlowLimitMBps);
  QueueDrain drain(lib.ProcessUploads());
  auto stop = shutdownOnExit();

  ASSERT_TRUE(transferStarted());
  // The repair's last step, after the status and the clean-up.
  ASSERT_TRUE(driveUntil([&] { return logs_->find("repaired timed-out upload to uploaded status"); }));

  EXPECT_EQ(video(v.ID).StatusID, db::kStatusUploaded);
  EXPECT_TRUE(logs_->find("upload interrupted; handing back to retry loop").has_value());
  EXPECT_EQ(logs_->find("repaired timed-out upload to uploaded status")->text("source"), "vessor:processed");
  EXPECT_TRUE(sentUploaded(events(), v));
  EXPECT_FALSE(std::filesystem::exists(packagePath(v.YoutubeID)));
  EXPECT_FALSE(std::filesystem::exists(videoFolder(v.YoutubeID)));
  EXPECT_EQ(fileRows(v.ID), 3);
}

// Not on the service: the video goes back with its remote id and package,
// and the next attempt goes on with the same upload.
TEST_F(UploadPoolTest, aTimedOutUploadTheServiceLacksIsTakenUpAgainByTheNextAttempt) {
  Library& lib = buildEngine({WithUploadTimeout(kShortUploadTimeout)});
  queries::Video v = downloadedVideo("slowVideo02", kSlowPackageBytes);
  lib.SetUploadRateLimit(kSlowLimitMBps);
  QueueDrain drain(lib.ProcessUploads());
  auto stop = shutdownOnExit();

  ASSERT_TRUE(transferStarted());
  ASSERT_TRUE(
      driveUntil([&] { return logs_->find("processing timed out; requeueing for automatic retry"); }));
  lib.SetUploadRateLimit(0);
  ASSERT_TRUE(uploaded(v));

  std::string id = video(v.ID).RemoteID;
  EXPECT_EQ(storedUploads(), std::vector<std::string>{id});
  EXPECT_EQ(logs_->find("resuming upload")->text("remote_id"), id);
  EXPECT_FALSE(logs_->find("repaired timed-out upload to uploaded status").has_value());
}

// The worker can no longer record an upload that finishes as the engine
// stops: the files stay, and the next start takes the finished upload up
// instead of downloading the video again for a second one.
TEST_F(UploadPoolTest, anUploadFinishingAsTheEngineStopsKeepsItsFilesForTheNextStart) {
  std::atomic<bool> stopped{false};
  buildEngine({WithUploadProgressCallback([this, &stopped](const UploadProgressEvent& event) {
    {
      std::lock_guard lock(eventsMu_);
      events_.push_back(event);
    }
    if (event.Status == "uploading" && event.Progress == 1 && !stopped.exchange(true)) lib_->StopProcessing();
  })});
  queries::Video v = downloadedVideo("stopAtEnd01", 200000);
  {
    QueueDrain drain(lib_->ProcessUploads());
    auto stop = shutdownOnExit();
    // The clock stands still, so the progress ticker never reports: the one
    // complete progress event is the one the upload sends once the service
    // has taken the last byte, right before its result.
    ASSERT_TRUE(testing_support::waitFor(
        [&] { return logs_->find("upload finished while stopping; files kept for the next start"); }, 30s));
  }
  EXPECT_EQ(video(v.ID).StatusID, db::kStatusUploading);
  EXPECT_TRUE(std::filesystem::exists(packagePath(v.YoutubeID)));
  EXPECT_TRUE(std::filesystem::exists(videoFolder(v.YoutubeID) / (v.YoutubeID + ".f137.mp4")));
  EXPECT_FALSE(sentUploaded(events(), v));
  const std::string id = video(v.ID).RemoteID;
  ASSERT_FALSE(id.empty());

  // The next start puts the row back to 25 first.
  setStatus(v.ID, db::kStatusDownloaded);
  Library& next = buildEngine();
  QueueDrain drain(next.ProcessUploads());
  auto stop = shutdownOnExit();

  ASSERT_TRUE(uploaded(v));
  EXPECT_EQ(storedUploads(), std::vector<std::string>{id});
  EXPECT_EQ(logs_->find("resuming upload")->text("remote_id"), id);
  EXPECT_FALSE(std::filesystem::exists(packagePath(v.YoutubeID)));
  EXPECT_TRUE(sentUploaded(events(), v));
}

// A process killed while the files are removed must leave a video that
// the next start knows as uploaded, never one in 30 without its files
// (which would be queued to be downloaded again).
TEST_F(UploadPoolTest, aFinishedUploadIsRecordedAsUploadedBeforeItsFilesAreRemoved) {
  std::atomic<int64_t> videoID{0};
  std::atomic<int64_t> statusAtCleanUp{-1};
  auto hook = std::make_shared<AtMessage>("cleaning up video files", [&] {
    statusAtCleanUp = scalar<int64_t>("SELECT status_id FROM videos WHERE id = ?", {videoID.load()});
  });
  std::vector<base::log::HandlerPtr> handlers = {logs_, hook};
  auto fanout = std::make_shared<base::log::FanoutHandler>(std::move(handlers));
  Library& lib = buildEngine({WithLogger(base::log::Logger(fanout))});
  queries::Video v = downloadedVideo("recordFirst", 100000);
  videoID = v.ID;
  QueueDrain drain(lib.ProcessUploads());
  auto stop = shutdownOnExit();

  ASSERT_TRUE(uploaded(v));
  EXPECT_EQ(statusAtCleanUp.load(), db::kStatusUploaded);
  EXPECT_FALSE(std::filesystem::exists(videoFolder(v.YoutubeID)));
  EXPECT_FALSE(video(v.ID).ProgressPercentage.has_value());
}

// The decision is the upload's: a clean-up that finds no file rows is
// logged and the video is uploaded all the same.
TEST_F(UploadPoolTest, anUploadWhoseCleanUpFindsNoFileRowsStillEndsUploaded) {
  Library& lib = buildEngine();
  queries::Video v = downloadedVideo("noRowsAfter", 200000);
  std::string package = packageOf(v);
  std::string id = startedUpload(package, package.size() / 3);
  sql("UPDATE videos SET remote_id = ? WHERE id = ?", {id, v.ID});
  sql("DELETE FROM files WHERE video_id = ?", {v.ID});
  QueueDrain drain(lib.ProcessUploads());
  auto stop = shutdownOnExit();

  ASSERT_TRUE(uploaded(v));

  EXPECT_TRUE(testing_support::TempDir::read(server_->storedFile(id)) == package);
  auto failed = logs_->find("failed to cleanup video");
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->text("err"), "no video files found in database");
  EXPECT_TRUE(sentUploaded(events(), v));
}

}  // namespace
}  // namespace library
