/*
 * Runs the worker pools on real threads against the test database and checks where each video ends
 * up: its status, the error queue, the log and the upload events. A worker picks a video, hands it
 * to the stage function given by the test, and routes the stage's result. Idle sleeps and backoffs
 * run on the fake clock, so tests advance it by hand, while waitFor waits in real time for the
 * threads to catch up. Every test sets up its shutdown guard after the data its workers use and
 * before it starts them. The mutex mu guards whatever both the stage and the test touch.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "engine_fixture.h"
#include "library/db/video_status.h"
#include "queue_drain.h"
#include "storage/tus_errors.h"
#include "support/wait_for.h"

namespace library {
namespace {

using namespace std::chrono_literals;
using testing_support::waitFor;

class WorkerPoolTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // No resizer: the only timers on the clock are the workers' own.
    build({WithConcurrency({"separate", 20, 20, 0, 0}),
           WithUploadProgressCallback([this](const UploadProgressEvent& e) {
             // The event may come from a worker's thread while the test reads the list, so both
             // sides take the lock.
             std::lock_guard lock(mu);
             uploadEvents.push_back(e);
           })});
    channel = addChannel("UC_pool");
  }

  // The struct is read before the status is set, so its StatusID is out of date. Tests use its ID
  // and read the row again.
  queries::Video videoIn(int64_t status, const std::string& youtubeID) {
    auto v = addVideo(channel.ID, youtubeID);
    setStatus(v.ID, status);
    return v;
  }

  // An upload pool of one worker whose stage answers by YouTube id.
  ErrorQueuePtr uploadPool(std::map<std::string, base::Status> answers, TimedOutUploadCheck timedOut = {}) {
    StagePool pool;
    pool.workers = 1;
    pool.pick = lib_->pickWith(&queries::Queries::PickDownloadedVideo);
    // The answers are moved into the function because workers go on calling it after uploadPool
    // has returned. A video without an entry counts as a success, so an empty map makes every
    // upload succeed.
    pool.process = [answers = std::move(answers)](const queries::Video& v, const base::log::Logger&) {
      auto it = answers.find(v.YoutubeID);
      return it == answers.end() ? base::ok() : it->second;
    };
    pool.successStatus = db::kStatusUploaded;
    pool.failureStatus = db::kStatusUploadFailed;
    pool.limiter = lib_->uploadSlots();
    pool.timedOutUpload = std::move(timedOut);
    return lib_->spawnWorkers(std::move(pool));
  }

  bool reaches(int64_t videoID, int64_t status) {
    // Returns false when the status doesn't come in time, so callers wrap it in ASSERT_TRUE.
    return waitFor([&] { return video(videoID).StatusID == status; });
  }

  queries::Channel channel;
  // Guards uploadEvents, and also the containers that some tests share with their stage function.
  std::mutex mu;
  std::vector<UploadProgressEvent> uploadEvents;
};

TEST_F(WorkerPoolTest, anIdleWorkerBacksOffUpTo3200Milliseconds) {
  std::atomic<int> picks{0};
  std::atomic<bool> offerVideo{false};
  StagePool pool;
  pool.workers = 1;
  pool.pick = [&]() -> base::Result<queries::Video> {
    ++picks;
    // The exchange clears the flag as it reads it, so one offer gives exactly one video and the
    // next pick finds nothing again.
    if (offerVideo.exchange(false)) return queries::Video{};
    return base::fail(db::ErrNoRows);
  };
  pool.process = [](const queries::Video&, const base::log::Logger&) { return base::ok(); };
  pool.limiter = lib_->downloadSlots();
  // Declared after the counters and flags that the worker uses by reference, so it is destroyed
  // before them.
  auto stopper = shutdownOnExit();
  QueueDrain errors(lib_->spawnWorkers(std::move(pool)));

  // Checks that the worker sleeps exactly `expected`, then lets it go on to
  // its next sleep.
  auto expectSleep = [&](base::Duration expected) {
    int before = picks;
    // Stops 1 ms short of the expected wake-up: the timer must still be pending and no pick made.
    // The last millisecond then has to wake the worker.
    clock_.advance(expected - 1ms);
    EXPECT_EQ(clock_.pendingTimers(), 1u) << "woke before " << expected.count() << " ns";
    EXPECT_EQ(picks, before);
    clock_.advance(1ms);
    // Waiting for the new timer matters as much as the new pick. If the clock moved on before the
    // worker had set its timer, the next sleep would be measured from the wrong moment.
    ASSERT_TRUE(waitFor([&] { return picks > before && clock_.pendingTimers() == 1; }));
  };
  // The first pick comes at once, before any sleep.
  ASSERT_TRUE(waitFor([&] { return picks == 1 && clock_.pendingTimers() == 1; }));
  for (auto sleep : {100ms, 200ms, 400ms, 800ms, 1600ms, 3200ms}) expectSleep(sleep);
  // The first pick plus one after each of the six sleeps.
  EXPECT_EQ(picks, 7);
  // Doubling would give 6400 ms here; the sleep stays at its upper limit. This is pick 8.
  expectSleep(3200ms);

  // One video processed: the next idle sleep is short again.
  offerVideo = true;
  // The sleep already running is still the long one. On waking, pick 9 gets the video and pick 10
  // finds nothing, which starts the backoff again at 100 ms.
  expectSleep(3200ms);
  EXPECT_EQ(picks, 10) << "the video, then nothing again";
  expectSleep(100ms);
  expectSleep(200ms);
}

TEST_F(WorkerPoolTest, afterTheStopEveryQueueEndsWithItsWorkersLastValuesAndEveryThreadIsJoined) {
  auto noop = [](const queries::Video&, const base::log::Logger&) { return base::ok(); };
  base::Chan<std::monostate> wake(1);
  auto stopper = shutdownOnExit();
  QueueDrain metadata(
      lib_->spawnMetadataWorkers(5, lib_->pickWith(&queries::Queries::PickQueuedVideoForMetadata), noop));
  StagePool downloads;
  downloads.workers = 20;
  downloads.pick = lib_->pickWith(&queries::Queries::PickMetadataReadyVideo);
  downloads.process = noop;
  downloads.limiter = lib_->downloadSlots();
  QueueDrain downloadErrors(lib_->spawnWorkers(downloads));
  // Copies the worker count and the stage from the download pool, which is why downloads was
  // passed on above without being moved.
  StagePool uploads = downloads;
  uploads.pick = lib_->pickWith(&queries::Queries::PickDownloadedVideo);
  uploads.successStatus = db::kStatusUploaded;
  uploads.failureStatus = db::kStatusUploadFailed;
  uploads.limiter = lib_->uploadSlots();
  QueueDrain uploadErrors(lib_->spawnWorkers(uploads));
  QueueDrain poll(lib_->startBatchProcessor(
      {"channels", 30s, [](const base::Context&, ErrorQueue&) { return base::ok(); }, nullptr, &wake}));
  // 20 download and 20 upload workers. The metadata workers log under a message of their own and
  // are not in this count.
  ASSERT_TRUE(waitFor([&] { return logs_->findAll("worker launched").size() == 40; }));

  auto started = std::chrono::steady_clock::now();
  // Nobody advances the fake clock from here on, so a worker asleep in its backoff can only end
  // because the stop wakes it.
  lib_->StopProcessing();
  for (const QueueDrain* drain : {&metadata, &downloadErrors, &uploadErrors, &poll}) {
    // The queues must close from StopProcessing alone; Shutdown is called only after this loop.
    ASSERT_TRUE(waitFor([&] { return drain->closed(); }, 2s));
  }
  lib_->Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);

  auto lastValues = [](const QueueDrain& drain) {
    size_t stops = 0;
    for (const base::Error& e : drain.values()) {
      // A worker still waiting for a slot ends with the stop's own error.
      if (base::is(e, ErrShuttingDown) || base::is(e, base::ErrCanceled)) ++stops;
    }
    return stops;
  };
  // Five stop errors among five values: each metadata worker leaves one and nothing else.
  EXPECT_EQ(lastValues(metadata), 5u);
  EXPECT_EQ(metadata.count(), 5u);
  EXPECT_EQ(lastValues(downloadErrors), 20u);
  EXPECT_EQ(lastValues(uploadErrors), 20u);
  // The batch processor runs as one unit and so ends with a single value, ErrShuttingDown.
  ASSERT_EQ(poll.count(), 1u);
  EXPECT_TRUE(base::is(poll.values()[0], ErrShuttingDown));
  EXPECT_EQ(logs_->findAll("worker exited").size(), 40u);
  EXPECT_EQ(logs_->findAll("metadata worker exited").size(), 5u);
}

TEST_F(WorkerPoolTest, aPlainFailureInTheUploadPoolStoresTheCompactReasonAndOneFailedEvent) {
  auto v = videoIn(db::kStatusDownloaded, "vid_fail");
  // Gives the row a retry count and a progress, so that the checks can tell what the failure write
  // clears from what it leaves alone.
  sql("UPDATE videos SET retry_count = 2, progress_percentage = 0.7 WHERE id = ?", {v.ID});
  // The stored reason is the first line, cut to 240 characters with three dots added: 300 become
  // 243, and the stack line is gone.
  std::string longLine(300, 'x');
  auto stopper = shutdownOnExit();
  QueueDrain errors(uploadPool({{"vid_fail", base::fail(base::Error(longLine + "\nstack line"))}}));
  ASSERT_TRUE(reaches(v.ID, db::kStatusUploadFailed));
  queries::Video row = video(v.ID);
  EXPECT_EQ(row.FailureReason, std::string(240, 'x') + "...");
  EXPECT_FALSE(row.ProgressPercentage.has_value());
  EXPECT_EQ(row.RetryCount, 2) << "the pool's own failure write counts no retry";

  // Checked before the stop, because the worker adds its own last value to the queue when it ends.
  ASSERT_TRUE(waitFor([&] { return errors.count() == 1; }));
  lib_->StopProcessing();
  ASSERT_TRUE(waitFor([&] { return errors.closed(); }));
  std::lock_guard lock(mu);
  // The failure must be announced once. The event carries the same shortened reason as the row.
  ASSERT_EQ(uploadEvents.size(), 1u);
  EXPECT_EQ(uploadEvents[0].Status, "failed");
  EXPECT_EQ(uploadEvents[0].VideoID, v.ID);
  EXPECT_EQ(uploadEvents[0].FailureReason, std::string(240, 'x') + "...");
  EXPECT_NE(logs_->find("failed to process video"), std::nullopt);
}

TEST_F(WorkerPoolTest, eachResultOfAnUploadIsRoutedToItsStatus) {
  struct Case {
    std::string youtubeID;
    base::Status answer;
    int64_t status;  // after the first visit
    int visits;      // a requeued video is picked again
  };
  // A skip by policy leaves the video in its working status and isn't retried. A cancelled,
  // timed-out or conflicting upload is put back and picked a second time. The tus timeout and the
  // conflict are plain errors, so they are recognised by their text. The last case times out too,
  // but the check below finds it finished.
  const std::vector<Case> cases = {
      {"vid_ok", base::ok(), db::kStatusUploaded, 1},
      {"vid_policy", base::fail(base::wrap(ErrSkippedByPolicy, "policy")), db::kStatusUploading, 1},
      {"vid_interrupted", base::fail(base::wrap(base::ErrCanceled, "upload")), db::kStatusUploading, 2},
      {"vid_deadline", base::fail(base::Error("tus: context deadline exceeded")), db::kStatusUploading, 2},
      {"vid_conflict", base::fail(base::Error("ERR_UPLOAD_EXISTS")), db::kStatusUploading, 2},
      {"vid_settled", base::fail(base::ErrDeadlineExceeded), db::kStatusUploaded, 1},
  };
  std::map<std::string, int> visits;
  std::map<std::string, base::Status> answers;
  std::vector<int64_t> ids;
  for (const Case& c : cases) {
    answers.emplace(c.youtubeID, c.answer);
    // Keeps ids[i] in step with cases[i]; the wait and the final loop rely on that.
    ids.push_back(videoIn(db::kStatusDownloaded, c.youtubeID).ID);
  }
  StagePool pool;
  pool.workers = 1;
  pool.pick = lib_->pickWith(&queries::Queries::PickDownloadedVideo);
  // The second visit of a requeued video drops it, so that it stays put.
  pool.process = [&](const queries::Video& v, const base::log::Logger&) -> base::Status {
    std::lock_guard lock(mu);
    // The visit is counted as it is tested: the first sees 0 and gives the planned answer, a later
    // one sees 1 or more and is dropped.
    if (visits[v.YoutubeID]++ > 0) return base::fail(ErrSkippedByPolicy);
    return answers.at(v.YoutubeID);
  };
  pool.successStatus = db::kStatusUploaded;
  pool.failureStatus = db::kStatusUploadFailed;
  pool.limiter = lib_->uploadSlots();
  pool.timedOutUpload = [this](const queries::Video& v, const base::log::Logger&) -> base::Result<bool> {
    // False means the upload isn't known to be finished, and the video is requeued. True means the
    // check has settled the video itself, so it writes the uploaded status before answering.
    if (v.YoutubeID != "vid_settled") return false;
    EXPECT_TRUE(lib_->transitionVideoStatus(v.ID, db::kStatusUploaded, ""));
    return true;
  };
  auto stopper = shutdownOnExit();
  QueueDrain errors(lib_->spawnWorkers(std::move(pool)));
  // Every visit made and routed: the last routing may be any of them.
  ASSERT_TRUE(waitFor([&] {
    // Nine is six first visits plus three second ones. The pending timer shows that the worker has
    // found nothing more and gone idle, so the stop can't cut a visit short.
    return logs_->findAll("processing video").size() == 9 && video(ids[0]).StatusID == db::kStatusUploaded &&
           video(ids[5]).StatusID == db::kStatusUploaded &&
           logs_->findAll("processing interrupted, video requeued").size() == 3 &&
           clock_.pendingTimers() == 1;
  }));
  lib_->StopProcessing();
  ASSERT_TRUE(waitFor([&] { return errors.closed(); }));

  std::lock_guard lock(mu);
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(video(ids[i]).StatusID, cases[i].status) << cases[i].youtubeID;
    EXPECT_EQ(visits[cases[i].youtubeID], cases[i].visits) << cases[i].youtubeID;
  }
  EXPECT_TRUE(logs_->find("remote upload already active; requeueing for retry").has_value());
  auto timedOut = logs_->find("processing timed out; requeueing for automatic retry");
  ASSERT_TRUE(timedOut.has_value());
  EXPECT_EQ(timedOut->text("status"), "uploading");
  EXPECT_EQ(timedOut->text("reason"), "tus: context deadline exceeded");
  EXPECT_EQ(logs_->findAll("processing interrupted, video requeued").size(), 3u);
  // None of the six results counts as a failure, so no stage error may appear in the queue, only
  // the one from the stop.
  for (const base::Error& e : errors.values()) {
    EXPECT_TRUE(base::is(e, ErrShuttingDown)) << "nothing but the last value: " << e.text();
  }
}

TEST_F(WorkerPoolTest, aPauseDuringTheStageKeepsTheWorkingStatusUntilTheResume) {
  auto v = videoIn(db::kStatusDownloaded, "vid_paused");
  StagePool pool;
  pool.workers = 1;
  pool.pick = lib_->pickWith(&queries::Queries::PickDownloadedVideo);
  pool.process = [this](const queries::Video&, const base::log::Logger&) -> base::Status {
    // The stage pauses the library itself, so the pause is certain to be in force when the
    // cancelled result reaches the pool. Pausing from the test's thread would be a race.
    lib_->PauseProcessing();
    return base::fail(base::ErrCanceled);
  };
  pool.successStatus = db::kStatusUploaded;
  pool.failureStatus = db::kStatusUploadFailed;
  pool.limiter = lib_->uploadSlots();
  auto stopper = shutdownOnExit();
  QueueDrain errors(lib_->spawnWorkers(std::move(pool)));
  const char* kPreserved = "processing interrupted by pause; preserving status";
  ASSERT_TRUE(waitFor([&] { return logs_->find(kPreserved).has_value(); }));
  EXPECT_EQ(logs_->find(kPreserved)->text("status"), "uploading");
  EXPECT_EQ(video(v.ID).StatusID, db::kStatusUploading);
  lib_->ResumeProcessing();
  // The resume finds the one video left in its working status and puts it back.
  EXPECT_EQ(logs_->find("library processing resumed")->text("recovered_interrupted_videos"), "1");
  // The worker may pick the video again at any moment after the resume, so its exact status can't
  // be known here. It only must not count as failed.
  EXPECT_NE(video(v.ID).StatusID, db::kStatusUploadFailed);
}

TEST_F(WorkerPoolTest, aFailedSuccessWriteIsReported) {
  auto v = videoIn(db::kStatusDownloaded, "vid_write");
  // Refuses only the change to 35. The pick's own change to the uploading status still works, so
  // the stage runs and just the final write fails.
  sql("CREATE TRIGGER no_35 BEFORE UPDATE OF status_id ON videos WHEN NEW.status_id = 35 BEGIN SELECT "
      "RAISE(ABORT, 'read only'); END");
  auto stopper = shutdownOnExit();
  QueueDrain errors(uploadPool({}));
  ASSERT_TRUE(waitFor([&] { return errors.count() == 1; }));
  EXPECT_NE(errors.values()[0].text().find("read only"), std::string::npos);
  EXPECT_TRUE(logs_->find("failed to update video status").has_value());
  // The upload itself succeeded, so the row keeps its working status and isn't marked as failed.
  EXPECT_EQ(video(v.ID).StatusID, db::kStatusUploading);
}

TEST_F(WorkerPoolTest, workersNeverTakeTheSameVideo) {
  constexpr int kVideos = 300;
  for (int i = 0; i < kVideos; ++i) videoIn(db::kStatusDownloaded, "vid_many_" + std::to_string(i));
  // A multiset, because a set would hide a video that was processed twice.
  std::multiset<int64_t> processed;
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  StagePool pool;
  pool.workers = 20;
  pool.pick = lib_->pickWith(&queries::Queries::PickDownloadedVideo);
  pool.process = [&](const queries::Video& v, const base::log::Logger&) -> base::Status {
    int now = ++inside;
    // Raises most to now if now is larger. When another worker gets in first, the exchange fails
    // and loads the newer value into seen, and the loop tries again only while now is still
    // greater.
    for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    {
      // The lock ends with this block, before the yield, so that workers can be inside the stage
      // at the same time.
      std::lock_guard lock(mu);
      processed.insert(v.ID);
    }
    std::this_thread::yield();
    --inside;
    return base::ok();
  };
  pool.successStatus = db::kStatusUploaded;
  pool.limiter = lib_->uploadSlots();
  auto stopper = shutdownOnExit();
  QueueDrain errors(lib_->spawnWorkers(std::move(pool)));
  auto allUploaded = [&] {
    return scalar<int64_t>("SELECT COUNT(*) FROM videos WHERE status_id = 35") == kVideos;
  };
  ASSERT_TRUE(waitFor(allUploaded, 20s));
  std::lock_guard lock(mu);
  // 300 entries in all, and each id once: no video was missed and none was taken twice.
  EXPECT_EQ(processed.size(), static_cast<size_t>(kVideos));
  for (int64_t id : processed) EXPECT_EQ(processed.count(id), 1u) << id;
  EXPECT_LE(most.load(), 20);
  EXPECT_EQ(errors.count(), 0u);
}

TEST_F(WorkerPoolTest, metadataResultsAreRequeuedOrReported) {
  videoIn(db::kStatusQueued, "vid_meta_cut");
  auto failed = videoIn(db::kStatusQueued, "vid_meta_fail");
  auto dropped = videoIn(db::kStatusQueued, "vid_meta_policy");
  std::map<std::string, int> visits;
  auto process = [&](const queries::Video& v, const base::log::Logger&) -> base::Status {
    std::lock_guard lock(mu);
    // Ends the second visit of the requeued video, which would otherwise go round for ever.
    if (visits[v.YoutubeID]++ > 0 || v.YoutubeID == "vid_meta_policy") return base::fail(ErrSkippedByPolicy);
    if (v.YoutubeID == "vid_meta_cut") return base::fail(base::wrap(base::ErrCanceled, "metadata"));
    return base::fail(base::Error("yt-dlp broke"));
  };
  auto stopper = shutdownOnExit();
  QueueDrain errors(
      lib_->spawnMetadataWorkers(1, lib_->pickWith(&queries::Queries::PickQueuedVideoForMetadata), process));
  // Four fetches: two for the cancelled video, one each for the failed and the dropped one.
  ASSERT_TRUE(waitFor([&] { return logs_->findAll("fetching metadata").size() == 4; }));
  ASSERT_TRUE(waitFor([&] { return errors.count() == 1; }));
  EXPECT_EQ(errors.values()[0].text(), "yt-dlp broke");
  EXPECT_TRUE(logs_->find("failed to fetch metadata").has_value());
  // Declared after the shutdown guard and so released before it acts; a worker waiting for mu
  // inside the stage could not end otherwise.
  std::lock_guard lock(mu);
  EXPECT_EQ(visits["vid_meta_cut"], 2) << "put back to 5 and picked again";
  EXPECT_EQ(video(failed.ID).StatusID, db::kStatusRetrievingMetadata) << "the pool writes no status";
  EXPECT_EQ(video(dropped.ID).StatusID, db::kStatusRetrievingMetadata);
  EXPECT_EQ(logs_->find("metadata worker launched")->text("worker_type"), "metadata");
}

TEST_F(WorkerPoolTest, metadataWorkersWaitOutTheLimitersBackoff) {
  // Three errors in a row put the limiter into a 30 second backoff. They are recorded before the
  // workers start, so the first thing a worker meets is the wait.
  for (int i = 0; i < 3; ++i) lib_->getMetadataRateLimiter()->RecordError(base::Error("exit status 1"));
  std::atomic<int> picks{0};
  auto pick = [&]() -> base::Result<queries::Video> {
    ++picks;
    return base::fail(db::ErrNoRows);
  };
  auto stopper = shutdownOnExit();
  QueueDrain errors(lib_->spawnMetadataWorkers(
      1, pick, [](const queries::Video&, const base::log::Logger&) { return base::ok(); }));
  ASSERT_TRUE(clock_.waitForTimers(1));
  auto waiting = logs_->find("metadata worker waiting for backoff");
  ASSERT_TRUE(waiting.has_value());
  EXPECT_EQ(waiting->text("remaining"), "30s");
  // At 29 of the 30 seconds no pick may have been made; the next second releases the worker.
  clock_.advance(29s);
  EXPECT_EQ(picks, 0);
  clock_.advance(1s);
  ASSERT_TRUE(waitFor([&] { return picks == 1; }));
}

// A pause and a resume between a pick and the start of the video's tracked
// work must not put the video back: the worker goes on with it, and a
// second worker would pick it again.
TEST_F(WorkerPoolTest, aResumeLeavesAVideoItsWorkerHoldsAlone) {
  auto v = videoIn(db::kStatusMetadataRetrieved, "v_held");
  // The two flags hold the worker inside the stage: inStage tells the test that it has arrived,
  // and letGo lets it finish.
  std::atomic<bool> inStage{false};
  std::atomic<bool> letGo{false};
  StagePool pool;
  pool.workers = 1;
  pool.pick = lib_->pickWith(&queries::Queries::PickMetadataReadyVideo);
  pool.process = [&](const queries::Video&, const base::log::Logger&) {
    inStage = true;
    while (!letGo) std::this_thread::sleep_for(1ms);
    return base::ok();
  };
  // No success status is set, so the finished video stays in the downloading status. The last part
  // of the test needs such a leftover row.
  pool.limiter = lib_->downloadSlots();
  auto stopper = shutdownOnExit();
  QueueDrain errors(lib_->spawnWorkers(std::move(pool)));
  ASSERT_TRUE(waitFor([&] { return inStage.load(); }));

  lib_->PauseProcessing();
  lib_->ResumeProcessing();
  EXPECT_EQ(video(v.ID).StatusID, db::kStatusDownloading);
  // With nothing recovered, the log line leaves the field out instead of showing 0.
  EXPECT_FALSE(logs_->find("library processing resumed")->has("recovered_interrupted_videos"));
  letGo = true;

  // Once its worker is done with it, a video left in a working status is
  // recovered as before.
  ASSERT_TRUE(clock_.waitForTimers(1)) << "the worker is idle again";
  // Drops the line of the first resume, so that find can only return the second one.
  logs_->clear();
  lib_->PauseProcessing();
  lib_->ResumeProcessing();
  EXPECT_EQ(logs_->find("library processing resumed")->text("recovered_interrupted_videos"), "1");
}

}  // namespace
}  // namespace library
