// The upload stage's own decisions, without an upload service: what the
// event stream of an upload means, which package an attempt sends, what a
// package holds, and each upload's share of the bandwidth limit.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "packer/unpack.h"
#include "queue_drain.h"
#include "upload_fixture.h"

namespace library {
namespace {

using namespace std::chrono_literals;
using Stream = async::Result<std::string>;

class UploadStreamTest : public UploadTest {};

TEST_F(UploadStreamTest, onlyAFinalResultCountsAsAFinishedUpload) {
  struct Case {
    std::string name;
    // Plays the producer's part on the stream and on the upload's bounded
    // signal (which the stream's own signal is, as in a real upload).
    std::function<void(Stream&, base::CancelableContext&)> produce;
    // The consumer comes only after the producer is done.
    bool late = false;
    // Unset when the upload counts as finished; otherwise the error that followUploadStream has to
    // return, compared with base::is.
    std::optional<base::Error> want;
    // Unchecked for the late consumer: the stream may drop the queued
    // progress to make room for the final event.
    std::optional<std::vector<double>> progress;
  };
  const base::Error serverFault("unexpected HTTP response code: HTTP 500");
  const std::vector<Case> cases = {
      {"progress then the result",
       [](Stream& s, base::CancelableContext&) {
         s.SendProgressWithBytes(0.5, 50, 100);
         s.SendProgressWithBytes(1, 100, 100);
         s.SendValue("");
       },
       false, std::nullopt, std::vector<double>{0.5, 1}},
      {"an error event",
       [&serverFault](Stream& s, base::CancelableContext&) {
         s.SendProgressWithBytes(0.5, 50, 100);
         s.SendError(serverFault);
       },
       false, serverFault, std::vector<double>{0.5}},
      {"a stream closed without a final event",
       [](Stream& s, base::CancelableContext&) {
         s.SendProgressWithBytes(0.5, 50, 100);
         s.Events().close();
       },
       false, ErrUploadEndedWithoutResult, std::vector<double>{0.5}},
      {"a stream closed without a final event after the time-out",
       [this](Stream& s, base::CancelableContext&) {
         s.SendProgressWithBytes(0.5, 50, 100);
         // Moves the test clock past the one-hour deadline of `bounded` before the stream closes.
         // The consumer then meets the same bare end as in the case above, but with an expired
         // signal, and has to report the deadline instead of ErrUploadEndedWithoutResult.
         clock_.advance(2h);
         s.Events().close();
       },
       false, base::ErrDeadlineExceeded, std::vector<double>{0.5}},
      // The stop comes while a progress event fills the stream and nobody
      // reads it yet; the final event may be the one that is dropped.
      {"a consumer starting after the stop",
       [](Stream& s, base::CancelableContext& bounded) {
         s.SendProgressWithBytes(0.5, 50, 100);
         // Cancelled before the error is sent, while the one place in the stream is still taken by
         // the progress event. The consumer must therefore arrive at ErrCanceled even if all it
         // can go by is the cancelled signal.
         bounded.cancel();
         s.SendError(base::ErrCanceled);
       },
       true, base::ErrCanceled, std::nullopt},
  };
  Library& lib = buildEngine();
  queries::Video v = downloadedVideo("streamVid01");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The engine and the video serve every case, so events of the previous case would otherwise
      // be counted in this one.
      std::lock_guard lock(eventsMu_);
      events_.clear();
    }
    // The deadline runs on the test clock, so it passes only in the case that advances that clock
    // by two hours; real time spent on the test does not matter.
    base::CancelableContext bounded = base::withTimeout(base::Context::background(), 1h, clock_);
    Stream stream(bounded.ctx, 1);
    // The producer needs its own thread: the stream has room for one event, so a second send may
    // have to wait until followUploadStream, on this thread, has read the first.
    std::thread producer([&] { c.produce(stream, bounded); });
    // Joining here makes the late case certain: everything has been sent and cancelled before the
    // consumer reads for the first time.
    if (c.late) producer.join();
    // The `true` marks the upload as resumed; it comes back as Resumed in each event checked
    // below.
    base::Status followed = lib.followUploadStream(bounded.ctx, stream, v, true, lib.logger());
    // Already joined in the late case, and joining twice would throw. In the other cases the
    // thread must be joined before it goes out of scope, or the program terminates.
    if (producer.joinable()) producer.join();

    if (c.want) {
      ASSERT_FALSE(followed);
      EXPECT_TRUE(base::is(followed.error(), *c.want)) << followed.error().text();
    } else {
      EXPECT_TRUE(followed) << followed.error().text();
    }
    std::vector<double> sent;
    for (const UploadProgressEvent& e : events()) {
      EXPECT_EQ(e.Status, "uploading");
      EXPECT_TRUE(e.Resumed);
      EXPECT_EQ(e.TotalBytes, 100);
      EXPECT_EQ(e.UploadedBytes, static_cast<int64_t>(e.Progress * 100));
      sent.push_back(e.Progress);
    }
    if (!c.progress) continue;
    EXPECT_EQ(sent, *c.progress);
    // The column holds a fraction from 0 to 1 despite its name. After the first case it is 1, and
    // the error case must bring it back to 0.5, so the row follows the last event also when the
    // upload fails.
    EXPECT_EQ(video(v.ID).ProgressPercentage, c.progress->back());
  }
}

class UploadPackageTest : public UploadTest {};

// Which package an attempt sends, by the video's remote id and what is left
// of an earlier package.
TEST_F(UploadPackageTest, aKeptPackageIsTakenUpAndAnyOtherIsWrittenAnewWithoutTheRemoteID) {
  struct Case {
    std::string name;
    std::string remoteID;
    // No value means that no file exists, an empty string that a file of zero bytes does. Both
    // lead to a new package, but by different paths.
    std::optional<std::string> leftOver;  // the earlier package's bytes
    bool resume;
  };
  const std::vector<Case> cases = {
      {"remote id and a kept package", "upload-1", "bytes sent in part", true},
      {"remote id and an empty package", "upload-2", "", false},
      {"remote id and no package", "upload-3", std::nullopt, false},
      {"no remote id and an old package", "", "an old package", false},
  };
  Library& lib = buildEngine();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Ten characters and a digit keep the id in YouTube's eleven-character form; packing refuses
    // ids of another form, as a test below shows.
    std::string id = "prepVideo0" + std::to_string(n++);
    queries::Video v = downloadedVideo(id);
    sql("UPDATE videos SET remote_id = ? WHERE id = ?", {c.remoteID, v.ID});
    std::filesystem::create_directories(packagePath(id).parent_path());
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // engine looks. An empty string still creates the file.
    if (c.leftOver) std::ofstream(packagePath(id), std::ios::binary) << *c.leftOver;
    logs_->clear();

    // The row is read again because `v` was taken before the UPDATE and does not carry the case's
    // remote id.
    auto prepared = lib.prepareUploadPackage(lib.stopContext(), video(v.ID), lib.logger());

    ASSERT_TRUE(prepared) << prepared.error().text();
    EXPECT_EQ(prepared->path, packagePath(id).string());
    EXPECT_EQ(prepared->resume, c.resume);
    EXPECT_EQ(prepared->remoteID, c.resume ? c.remoteID : "");
    // The stored id must go together with the old package. If it stayed, a later attempt would
    // find an id beside a filled package and, by the rule of the first case, resume the old upload
    // with different bytes.
    EXPECT_EQ(video(v.ID).RemoteID, c.resume ? c.remoteID : "");
    // The warning belongs to a lost resumption only: the fourth case has no remote id, so its old
    // package is replaced without it.
    const bool restarted = !c.remoteID.empty() && !c.resume;
    EXPECT_EQ(logs_->find("remote id set but upload package missing, restarting upload").has_value(),
              restarted);
    std::string bytes = testing_support::TempDir::read(packagePath(id));
    if (c.resume) {
      EXPECT_EQ(bytes, *c.leftOver);
    } else {
      // None of the left-over texts begins with the zip signature, so a package that was not
      // rewritten is noticed here.
      EXPECT_TRUE(bytes.starts_with("PK")) << "a new zip package";
    }
  }
}

TEST_F(UploadPackageTest, thePackageHoldsTheRegisteredFilesInTheirOrderWithTheEnginesVersion) {
  Library& lib = buildEngine();
  queries::Video v = downloadedVideo("packVideo01");
  auto rows = lib.getVideoFiles(v.ID);
  ASSERT_TRUE(rows);

  auto packed = lib.packVideo(lib.stopContext(), v, lib.logger());

  ASSERT_TRUE(packed) << packed.error().text();
  EXPECT_FALSE(packed->resume);
  std::filesystem::create_directories(dir_ / "unpacked");
  auto manifest = packer::Unpack(packed->path, dir_ / "unpacked");
  ASSERT_TRUE(manifest) << manifest.error().text();
  EXPECT_EQ(manifest->AppVersion, "9.8.7");
  ASSERT_EQ(manifest->Files.size(), rows->size());
  for (size_t i = 0; i < rows->size(); ++i) {
    const queries::File& row = (*rows)[i];
    std::string name = std::filesystem::path(row.Path).filename().string();
    // The manifest names a file without its folders, while size and checksum come from the row; a
    // row without a checksum gives an empty one. Comparing by index also fixes the order.
    EXPECT_EQ(manifest->Files[i], (packer::FileInfo{name, row.Size, row.Checksum.value_or("")}));
    EXPECT_EQ(testing_support::TempDir::read(dir_ / "unpacked" / name),
              testing_support::TempDir::read(downloads() / row.Path));
  }
  EXPECT_EQ(logs_->findAll("packed file").size(), rows->size());
}

// Nothing is sent for a video that cannot be packed whole, and no part of a
// package stays behind.
TEST_F(UploadPackageTest, aVideoThatCannotBePackedWholeFailsAndLeavesNoPackage) {
  struct Case {
    std::string name;
    std::function<void(const queries::Video&)> spoil;
    // Without a value any error will do; only the missing rows have an error of their own to
    // check.
    std::optional<base::Error> want;
  };
  const std::vector<Case> cases = {
      {"no file rows",
       [this](const queries::Video& v) { sql("DELETE FROM files WHERE video_id = ?", {v.ID}); },
       ErrNoVideoFiles},
      {"a stream file gone",
       [this](const queries::Video& v) {
         // Only the file goes and its row stays, so the fault shows when the file is to be packed,
         // not when the rows are listed.
         std::filesystem::remove(videoFolder(v.YoutubeID) / (v.YoutubeID + ".f140.m4a"));
       },
       std::nullopt},
      {"a row outside the downloads folder",
       [this](const queries::Video& v) {
         // The file really exists, so the failure has to come from where the path leads and not
         // from a missing file.
         std::ofstream(dir_ / "private.txt") << "the user's own file";
         // Only the .m4a row is changed. The other rows remain good, which shows that one bad row
         // is enough to fail the whole package.
         sql("UPDATE files SET path = '../private.txt' WHERE video_id = ? AND path LIKE '%.m4a'", {v.ID});
       },
       std::nullopt},
  };
  Library& lib = buildEngine();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    queries::Video v = downloadedVideo("badPackage" + std::to_string(n++));
    c.spoil(v);

    auto packed = lib.packVideo(lib.stopContext(), v, lib.logger());

    ASSERT_FALSE(packed);
    if (c.want) {
      EXPECT_TRUE(base::is(packed.error(), *c.want)) << packed.error().text();
    }
    EXPECT_FALSE(std::filesystem::exists(packagePath(v.YoutubeID)));
  }
}

TEST_F(UploadPackageTest, aVideoIDNotOfYouTubesFormNeverBecomesAFileName) {
  Library& lib = buildEngine();
  queries::Video v = downloadedVideo("goodVideo01");
  // Only this copy is changed. The database keeps the good id and the file rows are still found by
  // v.ID, so the form of the id is the one thing wrong.
  v.YoutubeID = "../../escape";

  auto packed = lib.packVideo(lib.stopContext(), v, lib.logger());

  ASSERT_FALSE(packed);
  // Not even the folder for packages may appear: the id has to be refused before anything is
  // created on disk.
  EXPECT_FALSE(std::filesystem::exists(downloads() / "uploads"));
  // Where the id would lead if it were joined to the path: two steps up from downloads/uploads.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "escape.zip"));
}

TEST_F(UploadPackageTest, aVideoWithoutFileRowsFailsWithItsReasonAndSendsNothing) {
  Library& lib = buildEngine();
  queries::Video v = downloadedVideo("noFileRows1");
  sql("DELETE FROM files WHERE video_id = ?", {v.ID});
  QueueDrain drain(lib.ProcessUploads());
  auto stop = shutdownOnExit();

  // The status can be visible before the failure event has been delivered, so the events are
  // waited for separately below.
  ASSERT_TRUE(driveUntil([&] { return video(v.ID).StatusID == db::kStatusUploadFailed; }));

  EXPECT_EQ(video(v.ID).FailureReason, "no video files found in database");
  EXPECT_FALSE(std::filesystem::exists(packagePath(v.YoutubeID)));
  // The reason is the missing rows, not the refused connection of these
  // tests' upload endpoint: no upload was begun.
  ASSERT_TRUE(driveUntil([&] { return !events().empty(); }));
  EXPECT_EQ(events().back().Status, "failed");
  EXPECT_EQ(events().back().FailureReason, "no video files found in database");
}

class UploadRateTest : public UploadTest {};

TEST_F(UploadRateTest, eachUploadGetsItsShareOfTheTotalByTheSlotsHeld) {
  struct Case {
    double totalMBps;
    int held;
    double want;
  };
  // Four upload slots.
  const std::vector<Case> cases = {
      {0, 0, 0}, {0, 2, 0}, {10, 0, 2.5}, {10, 1, 10}, {10, 4, 2.5}, {10, 3, 10.0 / 3},
  };
  // In this mode uploads have four slots of their own, the number that the shares below are worked
  // out from.
  Library& lib = buildEngine({WithConcurrency({.Mode = "separate", .Downloads = 1, .Uploads = 4})});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.totalMBps << " MB/s, " << c.held << " held");
    lib.SetUploadRateLimit(c.totalMBps);
    auto limiter = lib.getUploadRateLimiter();
    // The slots are taken by hand in place of running uploads, and given back below so that the
    // next case starts with none held.
    for (int i = 0; i < c.held; ++i) ASSERT_TRUE(limiter->acquire(base::Context::background()));
    // The total is divided by the slots held: 10 MB/s with three held gives 3.33 each, with one
    // held the full 10. With none held it is divided by all four slots, giving 2.5. A total of 0,
    // meaning no limit, stays 0 and is not divided.
    EXPECT_DOUBLE_EQ(lib.uploadRateMBps(), c.want);
    for (int i = 0; i < c.held; ++i) limiter->release();
  }
}

}  // namespace
}  // namespace library
