/*
 * Seeds a store and a temporary work folder, runs the engine's start-up pass over them, and reads
 * the outcome back from the rows, the disk and the captured log. Most tests call Housekeep on a
 * freshly built engine; two go straight to the functions behind a step. The pass is a chain of
 * steps in a fixed order, so a test of one step also has to satisfy the others. Some failures end
 * the chain and come back as an error, which leaves later steps undone; failures around remote
 * accounts and upload reconciliation are only logged.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "fakes/sync_api_fake.h"
#include "fakes/youtube_fake.h"
#include "housekeeping_fixture.h"
#include "library/engine/orphan_cleanup.h"

namespace library {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace db;

constexpr auto kDay = 24h;

// The same kind of file is kept or removed depending on the status of its video, so the test
// spreads one layout over six statuses and one ID that has no row. The final comparison is of
// whole sets: a file wrongly removed and a file wrongly kept both break it.
TEST_F(HousekeepingTest, theDownloadsFolderKeepsWhatPendingVideosNeedAndEveryFileOutsideTheLayout) {
  queries::Channel channel = addChannel(kChannel, "");
  const std::string c = std::string(kChannel) + "/";
  videoIn(channel.ID, "queuedVid01", kStatusQueued);
  videoIn(channel.ID, "metaDone001", kStatusMetadataRetrieved);
  queries::Video running = videoIn(channel.ID, "dlRunning01", kStatusDownloading);
  queries::Video downloaded = videoIn(channel.ID, "downloaded1", kStatusDownloaded);
  videoIn(channel.ID, "dlFailed001", kStatusDownloadFailed);
  queries::Video uploaded = videoIn(channel.ID, "uploaded001", kStatusUploaded);
  registerFile(downloaded.ID, c + "downloaded1/downloaded1.f137.mp4");
  registerFile(downloaded.ID, c + "downloaded1/downloaded1.f140.m4a");
  // Recorded as uploaded, killed before its files were removed.
  registerFile(uploaded.ID, c + "uploaded001/uploaded001.f137.mp4");
  // A file row protects a file only while the video still needs it. The rows of downloaded1 keep
  // its two streams, while these two rows do not keep the files of a video that is already
  // uploaded.
  registerFile(uploaded.ID, c + "uploaded001/uploaded001.info.json");

  // The cleanup touches files shaped as channel ID, video ID, file, and packages in uploads. The
  // last entries each miss that shape in one way: the first folder is no channel ID, the second is
  // no video ID, or the file lies one level too deep. Inside a video's folder, notes.txt stays
  // although queuedVid01.mp4 beside it goes. A package stays while its video is downloaded but not
  // yet uploaded.
  const std::set<std::string> kept = {
      c + "queuedVid01/queuedVid01.info.json",
      c + "queuedVid01/queuedVid01.f140.m4a.part",  // 13 days
      c + "queuedVid01/notes.txt",
      c + "metaDone001/metaDone001.info.json",
      c + "metaDone001/metaDone001.f137.mp4.part",  // 400 days, waiting for its download
      c + "dlRunning01/dlRunning01.f137.mp4.part",  // 400 days, the download resumes
      c + "downloaded1/downloaded1.f137.mp4",
      c + "downloaded1/downloaded1.f140.m4a",
      c + "dlFailed001/dlFailed001.f137.mp4.part",  // 2 days
      c + "noSuchVid01/noSuchVid01.f137.mp4.part",  // 13 days
      // Beside the layout: the user's files and the packages.
      "holiday.mp4",
      "uploads/downloaded1.zip",
      "My Videos/abcdefghijk/abcdefghijk.mp4",
      c + "Family Trip/clip.mp4",
      c + "queuedVid01/deeper/queuedVid01.mp4",
  };
  // A partial download is judged by status first and by age second. For a queued, failed or
  // unknown video it may wait for a while, 13 days being fine and 15 too many. Once the video is
  // downloaded or uploaded nothing will resume it, so 25 hours or even a minute do not save it.
  // The info file is kept for queued and metadata-retrieved videos, but goes for downloaded,
  // failed and unknown ones.
  const std::set<std::string> removed = {
      c + "queuedVid01/queuedVid01.f137.mp4.part",  // 15 days
      c + "queuedVid01/queuedVid01.mp4",            // not registered
      c + "queuedVid01/queuedVid01",
      c + "downloaded1/downloaded1.info.json",
      c + "downloaded1/downloaded1.f137.mp4.part",  // 25 hours
      c + "downloaded1/extra.mp4",
      c + "dlFailed001/dlFailed001.info.json",
      c + "uploaded001/uploaded001.f137.mp4.part",  // a minute
      c + "uploaded001/uploaded001.f137.mp4",       // registered, but uploaded
      c + "uploaded001/uploaded001.info.json",
      "uploads/uploaded001.zip",
      c + "noSuchVid01/noSuchVid01.f140.m4a.part",  // 15 days
      c + "noSuchVid01/noSuchVid01.info.json",
  };
  // Keyed by bare file name, which works because each of these names contains its video ID and so
  // occurs once in the two sets.
  const std::map<std::string, base::Duration> ages = {
      {"queuedVid01.f140.m4a.part", 13 * kDay},  {"metaDone001.f137.mp4.part", 400 * kDay},
      {"dlRunning01.f137.mp4.part", 400 * kDay}, {"dlFailed001.f137.mp4.part", 2 * kDay},
      {"noSuchVid01.f137.mp4.part", 13 * kDay},  {"queuedVid01.f137.mp4.part", 15 * kDay},
      {"downloaded1.f137.mp4.part", 25h},        {"uploaded001.f137.mp4.part", 1min},
      {"noSuchVid01.f140.m4a.part", 15 * kDay},
  };
  for (const std::set<std::string>* files : {&kept, &removed}) {
    for (const std::string& file : *files) {
      // A file without an entry in the table is made 1000 days old. No kept file can then survive
      // merely by being young, so notes.txt or holiday.mp4 stay because of what they are.
      auto age = ages.find(fs::path(file).filename().string());
      put(file, age == ages.end() ? 1000 * kDay : age->second);
    }
  }
  Library& lib = build();

  ASSERT_TRUE(lib.Housekeep());

  EXPECT_EQ(filesBelow(downloads()), kept);
  // The interrupted download went back a step in the same pass, and its 400-day-old partial file
  // is still there for the next attempt.
  EXPECT_EQ(video(running.ID).StatusID, kStatusMetadataRetrieved);
  EXPECT_EQ(video(downloaded.ID).StatusID, kStatusDownloaded) << "its registered files are all there";
  auto summary = logs_->find("orphaned files cleanup completed");
  ASSERT_TRUE(summary);
  // Both numbers are 13 here, the size of the removed set: every orphan found was also deleted.
  // They would differ if a removal failed.
  EXPECT_EQ(summary->text("removed"), std::to_string(removed.size()));
  EXPECT_EQ(summary->text("total_found"), std::to_string(removed.size()));
}

// File rows hold paths relative to the downloads folder, while the cleanup meets full paths on
// disk. If the two were compared as plain text, a trailing slash, a dot segment or a link would
// make a registered file look like a stray and delete it. The missing-files check must cope with
// the same spellings, or the video would be queued again.
TEST_F(HousekeepingTest, registeredFilesStayHoweverTheDownloadsFolderIsSpelled) {
  queries::Channel channel = addChannel(kChannel, "");
  queries::Video downloaded = videoIn(channel.ID, "downloaded1", kStatusDownloaded);
  const std::string listed = std::string(kChannel) + "/downloaded1/downloaded1.mp4";
  const std::string stray = std::string(kChannel) + "/downloaded1/stray.mp4";
  registerFile(downloaded.ID, listed);
  put(listed);
  fs::create_directory_symlink(downloads(), dir_ / "linked");

  for (const std::string& spelling :
       {downloads().string() + "/", (dir_ / "." / "downloads").string(), downloads().string() + "//",
        (dir_ / "linked").string(), (dir_ / "linked").string() + "/"}) {
    SCOPED_TRACE(spelling);
    // Written anew in each round, because the round before removed it. Without a stray that
    // disappears, a cleanup that did nothing at all would pass this test.
    put(stray);
    Library& lib = build({downloadsAt(spelling)});

    ASSERT_TRUE(lib.Housekeep());

    EXPECT_TRUE(fs::exists(downloads() / listed));
    EXPECT_FALSE(fs::exists(downloads() / stray)) << "the cleanup ran";
    EXPECT_EQ(video(downloaded.ID).StatusID, kStatusDownloaded);
  }
}

// A working status found at start-up belongs to a run that ended midway, so the video returns to
// the status from which that work can begin again. The uploaded video is the control: its status
// is final and must not move.
TEST_F(HousekeepingTest, workLeftInAWorkingStatusGoesOneStepBack) {
  queries::Channel channel = addChannel(kChannel, "");
  std::map<int64_t, int64_t> expected;
  for (auto [youtubeID, status, back] : std::vector<std::tuple<std::string, int64_t, int64_t>>{
           {"fetching001", kStatusRetrievingMetadata, kStatusQueued},
           {"downloadin1", kStatusDownloading, kStatusMetadataRetrieved},
           {"uploading01", kStatusUploading, kStatusDownloaded},
           {"uploaded001", kStatusUploaded, kStatusUploaded},
       }) {
    queries::Video v = videoIn(channel.ID, youtubeID, status);
    // Gives the reason and progress columns values that differ from the expected ones, so the
    // checks below prove that stepping back clears them.
    sql("UPDATE videos SET failure_reason = 'interrupted', progress_percentage = 0.5 WHERE id = ?", {v.ID});
    expected[v.ID] = back;
  }
  Library& lib = build();

  ASSERT_TRUE(lib.Housekeep());

  for (auto [id, status] : expected) {
    queries::Video v = video(id);
    SCOPED_TRACE(v.YoutubeID);
    EXPECT_EQ(v.StatusID, status);
    // For the uploaded video only the status is checked; nothing is asserted about its reason or
    // progress.
    if (status == kStatusUploaded) continue;
    EXPECT_EQ(v.FailureReason, "");
    EXPECT_EQ(v.ProgressPercentage, 0.0);
  }
}

// The bound is 0.7.0 and itself counts as new enough. The comparison follows semantic versions, in
// which a pre-release sorts before its release: 0.7.0-rc1 is queued again and 0.7.0 is not. An
// empty version counts as older than the bound.
TEST_F(HousekeepingTest, downloadsOfEditionsBeforeTheBoundAreQueuedAgain) {
  queries::Channel channel = addChannel(kChannel, "");
  std::map<int64_t, bool> requeued;
  for (auto [youtubeID, version, again] : std::vector<std::tuple<std::string, std::string, bool>>{
           {"noVersion01", "", true},
           {"version0691", "0.6.9", true},
           {"releaseCand", "0.7.0-rc1", true},
           {"version0700", "0.7.0", false},
           {"version1020", "1.0.2", false},
       }) {
    queries::Video v = videoIn(channel.ID, youtubeID, kStatusDownloaded, version);
    // Sets values that show the difference between the two columns: the reset empties the progress
    // to null, but keeps the retry count at 2.
    sql("UPDATE videos SET retry_count = 2, progress_percentage = 1 WHERE id = ?", {v.ID});
    requeued[v.ID] = again;
  }
  Library& lib = build();

  ASSERT_TRUE(lib.Housekeep());

  std::set<std::string> logged;
  for (const auto& record : logs_->findAll("reset obsolete video")) {
    EXPECT_EQ(record.text("area"), "housekeeping");
    logged.insert(record.text("video_id") + "@" + record.text("app_version"));
  }
  // Each entry joins video and stored version, so a video without a version appears with nothing
  // after the @. The set also proves that the two newer videos were not logged.
  EXPECT_EQ(logged, (std::set<std::string>{"noVersion01@", "version0691@0.6.9", "releaseCand@0.7.0-rc1"}));
  for (auto [id, again] : requeued) {
    queries::Video v = video(id);
    SCOPED_TRACE(v.YoutubeID);
    EXPECT_EQ(v.StatusID, again ? kStatusQueued : kStatusDownloaded);
    EXPECT_EQ(v.RetryCount, 2);
    if (again) EXPECT_FALSE(v.ProgressPercentage.has_value());
  }
}

// The resets of this step stand or fall together. Version 0.6.9 alone would be queued again, as
// the test above shows, yet here it keeps its status because a later row cannot be parsed. The log
// must follow suit: a reset that was undone may not be reported.
TEST_F(HousekeepingTest, aStoredVersionThatIsNoVersionStopsTheStartAndResetsNoDownload) {
  queries::Channel channel = addChannel(kChannel, "");
  queries::Video old = videoIn(channel.ID, "version0691", kStatusDownloaded, "0.6.9");
  queries::Video broken = videoIn(channel.ID, "garbageVers", kStatusDownloaded, "garbage");
  // The old one comes first, so its reset has run when the broken one fails.
  sql("UPDATE videos SET updated_at = '2025-01-01 00:00:00' WHERE id = ?", {old.ID});
  sql("UPDATE videos SET updated_at = '2025-01-02 00:00:00' WHERE id = ?", {broken.ID});
  queries::Video running = videoIn(channel.ID, "dlRunning01", kStatusDownloading);
  // An unregistered file in a downloaded video's folder is what the orphan cleanup deletes, so its
  // survival shows that the cleanup was not reached.
  const std::string stray = std::string(kChannel) + "/garbageVers/stray.mp4";
  put(stray);
  Library& lib = build();

  auto done = lib.Housekeep();

  ASSERT_FALSE(done);
  // Only the beginning is compared, which leaves room for further detail after the quoted version.
  EXPECT_TRUE(done.error().text().starts_with(
      "error resetting videos downloaded with obsolete app version: invalid semantic version \"garbage\""))
      << done.error().text();
  EXPECT_EQ(video(old.ID).StatusID, kStatusDownloaded);
  EXPECT_EQ(video(broken.ID).StatusID, kStatusDownloaded);
  EXPECT_FALSE(logs_->find("reset obsolete video")) << "nothing was reset";
  EXPECT_EQ(video(running.ID).StatusID, kStatusMetadataRetrieved) << "the step before stays done";
  EXPECT_TRUE(fs::exists(downloads() / stray)) << "no later step ran";
}

// A rejection for the cut-off is revised by reading the first date out of the stored reason, here
// 2024-05-01, and comparing it with the cut-off now set. The second date does not decide: a
// cut-off of 2024-04-30 queues the video again although 2024-03-12 lies before that too.
// Rejections for other reasons, such as the length, are left alone.
TEST_F(HousekeepingTest, aCutoffRejectionIsQueuedAgainOnceTheCutoffMovedBeforeIt) {
  queries::Channel channel = addChannel(kChannel, "");
  queries::Video dated = videoIn(channel.ID, "cutoffVid01", kStatusQueued);
  queries::Video badDate = videoIn(channel.ID, "badDateVid1", kStatusQueued);
  queries::Video tooShort = videoIn(channel.ID, "tooShortVid", kStatusQueued);
  // The assertion inside returns from the lambda only. A failed update is reported, but the test
  // itself carries on.
  auto reject = [&](const queries::Video& v, const std::string& reason) {
    ASSERT_TRUE(q().SetVideoSkipped(
        ctx_,
        {.SkipKind = "filtered", .SkipNextCheckAt = std::nullopt, .FailureReason = reason, .ID = v.ID}));
  };
  auto at = [](const char* text) { return *base::parseRfc3339(text); };
  struct Case {
    std::optional<base::TimePoint> cutoff;
    bool datedAgain;
    bool badDateAgain;
  };
  // The new cut-off has to be strictly earlier than the first date: one second before midnight is
  // enough, midnight itself is not. Without a cut-off both videos are queued again, even the one
  // whose date has month 13. With a cut-off that date cannot be compared, so the video stays
  // rejected.
  const std::vector<Case> cases = {
      {std::nullopt, true, true},
      {at("2024-04-30T00:00:00Z").instant, true, false},
      {at("2024-04-30T23:59:59Z").instant, true, false},
      {at("2024-05-01T00:00:00Z").instant, false, false},
      {at("2024-05-02T00:00:00Z").instant, false, false},
  };
  Library& lib = build();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cutoff ? base::formatRfc3339(*c.cutoff) : "no cut-off");
    // The rejections are renewed in every round, since the previous one may have queued these
    // videos again.
    reject(dated, "before cutoff date (2024-05-01 > 2024-03-12)");
    reject(badDate, "before cutoff date (2024-13-01 > 2024-03-12)");
    reject(tooShort, "video too short (12s)");
    // The zero time stands for having no cut-off.
    lib.SetCutoffDate(c.cutoff.value_or(base::kZeroTime));
    // The log is shared by all rounds; emptying it makes the count of one warning below hold for
    // this round alone.
    logs_->clear();

    ASSERT_TRUE(lib.Housekeep());

    EXPECT_EQ(video(dated.ID).StatusID, c.datedAgain ? kStatusQueued : kStatusRejected);
    EXPECT_EQ(video(badDate.ID).StatusID, c.badDateAgain ? kStatusQueued : kStatusRejected);
    EXPECT_EQ(video(tooShort.ID).StatusID, kStatusRejected);
    if (c.datedAgain) {
      EXPECT_EQ(video(dated.ID).SkipKind, "");
      EXPECT_EQ(video(dated.ID).FailureReason, "");
    }
    auto warned = logs_->findAll("error parsing cutoff date from failure reason");
    // The unreadable date is reported in every round, including the one without a cut-off, where
    // the video is queued again all the same.
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].text("date"), "2024-13-01");
    EXPECT_EQ(warned[0].text("area"), "housekeeping");
  }
}

// One missing file is enough to download the whole video again. The check still goes through all
// its rows, so the log names each lost file, while the requeue happens and is logged once per
// video.
TEST_F(HousekeepingTest, aDownloadThatLostAnyFileIsQueuedOnceWithEveryMissingFileLogged) {
  queries::Channel channel = addChannel(kChannel, "");
  const std::string folder = std::string(kChannel) + "/partlyGone1/";
  queries::Video partly = videoIn(channel.ID, "partlyGone1", kStatusDownloaded);
  sql("UPDATE videos SET retry_count = 1 WHERE id = ?", {partly.ID});
  for (const char* name : {"a.mp4", "b.m4a", "c.mp4"}) registerFile(partly.ID, folder + name);
  // Only the first of the three registered files exists, which leaves b.m4a and c.mp4 to be
  // reported.
  put(folder + "a.mp4");
  queries::Video whole = videoIn(channel.ID, "allThere001", kStatusDownloaded);
  registerFile(whole.ID, std::string(kChannel) + "/allThere001/v.mp4");
  put(std::string(kChannel) + "/allThere001/v.mp4");
  // With no file rows there is nothing to look for on disk. Treating that as "no files found"
  // would download such a video again at every start.
  queries::Video noRows = videoIn(channel.ID, "noFileRows1", kStatusDownloaded);
  Library& lib = build();

  ASSERT_TRUE(lib.Housekeep());

  queries::Video requeued = video(partly.ID);
  EXPECT_EQ(requeued.StatusID, kStatusQueued);
  EXPECT_EQ(requeued.FailureReason, "files missing, requeuing for download");
  EXPECT_FALSE(requeued.ProgressPercentage.has_value());
  // Losing files is not a failed attempt, so the retry count stays as it was.
  EXPECT_EQ(requeued.RetryCount, 1);
  EXPECT_EQ(video(whole.ID).StatusID, kStatusDownloaded);
  EXPECT_EQ(video(noRows.ID).StatusID, kStatusDownloaded) << "a video without file rows is not judged";

  std::vector<std::string> missing;
  for (const auto& record : logs_->findAll("file missing on disk")) {
    EXPECT_EQ(record.text("video_id"), std::to_string(partly.ID));
    EXPECT_EQ(record.text("youtube_id"), "partlyGone1");
    missing.push_back(record.text("path"));
  }
  // A vector, not a set: the lost files have to be logged in the order in which they were
  // registered, each one once.
  EXPECT_EQ(missing, (std::vector<std::string>{folder + "b.m4a", folder + "c.mp4"}));
  EXPECT_EQ(logs_->findAll("video has missing files, will requeue").size(), 1u);
  auto done = logs_->find("missing files check completed");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->text("requeued_videos"), "1");
}

// An error while queuing one video ends the step and the start with it. The second video has lost
// its file as well, so its unchanged status shows that the loop did not go on.
TEST_F(HousekeepingTest, aFailedMissingFilesRequeueStopsTheStartAtThatVideo) {
  queries::Channel channel = addChannel(kChannel, "");
  queries::Video first = videoIn(channel.ID, "goneFirst01", kStatusDownloaded);
  queries::Video second = videoIn(channel.ID, "goneSecond1", kStatusDownloaded);
  sql("UPDATE videos SET updated_at = '2025-01-01 00:00:00' WHERE id = ?", {first.ID});
  // The older timestamp puts the first video ahead of this one; the test depends on that order.
  sql("UPDATE videos SET updated_at = '2025-01-02 00:00:00' WHERE id = ?", {second.ID});
  for (const queries::Video& v : {first, second}) {
    registerFile(v.ID, std::string(kChannel) + "/" + v.YoutubeID + "/v.mp4");
  }
  // Makes the store refuse a status change of the first video only. The trigger fires on updates
  // of status_id, and its ABORT turns the statement into an error.
  sql("CREATE TRIGGER refuse_requeue BEFORE UPDATE OF status_id ON videos WHEN NEW.id = " +
      std::to_string(first.ID) + " BEGIN SELECT RAISE(ABORT, 'videos are locked'); END");
  Library& lib = build();

  auto done = lib.Housekeep();

  ASSERT_FALSE(done);
  // The text names the step, the video and the target status. What the database adds after the
  // last colon is not pinned down.
  EXPECT_TRUE(
      done.error().text().starts_with("error checking for missing files: failed to transition video " +
                                      std::to_string(first.ID) + " to queued: "))
      << done.error().text();
  EXPECT_EQ(video(second.ID).StatusID, kStatusDownloaded) << "collected later, so not reached";
}

// Each pattern is bound to one depth. Tar files are removed exactly one folder below the work
// folder, so a.tar above and c.tar below that level stay. Info, mp4 and m4a files are removed in
// the work folder itself, so sub/y.mp4 stays, and settings.json shows that a plain .json ending is
// not enough.
TEST_F(HousekeepingTest, temporaryFilesOfTheWorkFolderGoAtTheirOwnLevelOnly) {
  for (const char* name : {"a.tar", "sub/b.tar", "sub/deeper/c.tar", "x.info.json", "y.mp4", "z.m4a",
                           "settings.json", "sub/y.mp4"}) {
    dir_.write(name, "x");
  }
  Library& lib = build();

  ASSERT_TRUE(lib.Housekeep());

  std::set<std::string> left = filesBelow(dir_.path());
  for (const char* gone : {"sub/b.tar", "x.info.json", "y.mp4", "z.m4a"})
    EXPECT_FALSE(left.contains(gone)) << gone;
  for (const char* kept : {"a.tar", "sub/deeper/c.tar", "settings.json", "sub/y.mp4", "store.sqlite"}) {
    EXPECT_TRUE(left.contains(kept)) << kept;
  }
  std::vector<std::string> logged;
  for (const auto& r : logs_->findAll("removed temporary file")) logged.push_back(r.text("path"));
  // The order is that of the patterns: tar, info, mp4, m4a. The test with the folder stuck.mp4
  // relies on it.
  EXPECT_EQ(logged, (std::vector<std::string>{(dir_ / "sub/b.tar").string(), (dir_ / "x.info.json").string(),
                                              (dir_ / "y.mp4").string(), (dir_ / "z.m4a").string()}));
}

// Brackets have a meaning in file patterns: read as one, app[1] matches a folder called app1 and
// not itself. The engine would then delete files of a neighbouring folder and miss its own.
TEST_F(HousekeepingTest, aWorkFolderNamedLikeAPatternMatchesOnlyItself) {
  const fs::path work = dir_ / "app[1]";
  dir_.write("app[1]/y.mp4", "x");
  dir_.write("app1/x.mp4", "x");
  // Built directly because the work folder differs from the one the other tests use.
  auto built = New(work.string(), db_, requiredOptions());
  ASSERT_TRUE(built) << built.error().text();
  lib_ = *built;

  // Called on its own, so no other step of the start-up can account for the result.
  ASSERT_TRUE(lib_->removeTemporaryFiles());

  EXPECT_FALSE(fs::exists(work / "y.mp4"));
  EXPECT_TRUE(fs::exists(dir_ / "app1/x.mp4"));
}

// The patterns run one after the other and the first failure ends the step. By that order
// x.info.json is already gone, and z.m4a is not reached.
TEST_F(HousekeepingTest, aTemporaryFileThatCannotBeRemovedStopsTheStartAndLaterPatternsWait) {
  dir_.write("x.info.json", "x");
  // A folder whose name matches the mp4 pattern. Because it has content, a plain, non-recursive
  // remove fails on it.
  dir_.write("stuck.mp4/inside", "x");
  dir_.write("z.m4a", "x");
  Library& lib = build();

  auto done = lib.Housekeep();

  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text(), "error removing temporary files: remove " + (dir_ / "stuck.mp4").string() +
                                     ": directory not empty");
  EXPECT_FALSE(fs::exists(dir_ / "x.info.json"));
  EXPECT_TRUE(fs::exists(dir_ / "z.m4a"));
  EXPECT_FALSE(logs_->find("error reconciling uploads with backend"));
}

// An absent downloads folder is an error and not the same as an empty one. The prefix of the
// message shows that the steps before the cleanup had passed without it.
TEST_F(HousekeepingTest, aMissingDownloadsFolderStopsTheStartAtTheCleanup) {
  fs::remove(downloads());
  Library& lib = build();

  auto done = lib.Housekeep();

  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text(), "error cleaning up orphaned files: failed to read work dir: open " +
                                     downloads().string() + ": no such file or directory");
}

// Accounts are told apart by their token. Three channels share one and lead to a single listing,
// the revoked token is asked once and refused, and the channel without a token causes no request.
// A refusal concerns that account alone: the start succeeds and the other account's channel is
// still added.
TEST_F(HousekeepingTest, eachAccountIsAskedOnceAndItsNewChannelsAreAddedEnabled) {
  constexpr const char* kToken = "account-token-1";
  fakes::SyncApiFake syncApi{kToken};
  fakes::YouTubeFake youtube;
  iaping::ZentrisyncChannel remote;
  remote.ChannelID = "UCnewchannel0000000000001";
  remote.ChannelName = "New Channel";
  syncApi.setChannels({remote});
  youtube.setFeed(remote.ChannelID, {.status = 200, .body = fakes::atomFeed("New Channel", {})});
  for (const char* id :
       {"UCshared0000000000000001", "UCshared0000000000000002", "UCshared0000000000000003"}) {
    addChannel(id, kToken);
  }
  addChannel("UCrevoked000000000000001", "revoked-token");
  addChannel("UCnotoken000000000000001", "");
  Library& lib = build({WithIAPIServer(syncApi.url()), WithYoutubeWebHost(youtube.webHost())});

  ASSERT_TRUE(lib.Housekeep());

  // Counts the listing requests per token; calls to other paths are skipped, as they say nothing
  // about how often an account was asked.
  std::map<std::string, int> listings;
  for (const auto& call : syncApi.calls()) {
    if (call.path != "/zentrisync/channels") continue;
    for (const auto& [key, value] : call.form) {
      if (key == "access_token") ++listings[value];
    }
  }
  EXPECT_EQ(listings, (std::map<std::string, int>{{kToken, 1}, {"revoked-token", 1}}));
  auto added = q().GetChannelByYoutubeID(ctx_, remote.ChannelID);
  ASSERT_TRUE(added) << added.error().text();
  EXPECT_FALSE(added->Disabled);
  auto logged = logs_->find("added new remote channels");
  ASSERT_TRUE(logged);
  EXPECT_EQ(logged->text("count"), "1");
  EXPECT_EQ(logged->text("area"), "housekeeping");
  auto refused = logs_->findAll("failed to add remote channels for account");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].level, base::log::Level::warn);
  // The new channel leaves a wake-up pending for the channel poll.
  EXPECT_TRUE(lib.channelPollWakePending());
}

// Neither remote step may keep the engine from starting. Both failures are logged, the import at
// info and the reconciliation at warn level, and Housekeep still succeeds.
TEST_F(HousekeepingTest, aFailedReconciliationIsLoggedAndTheHourlyRunStillWaitsAnHour) {
  addChannel(kChannel, "token");
  // Both the import and the reconciliation read the channels first.
  sql("ALTER TABLE channels RENAME TO channels_elsewhere");
  Library& lib = build();

  ASSERT_TRUE(lib.Housekeep());

  auto importFailed = logs_->find("failed to add remote channels");
  ASSERT_TRUE(importFailed);
  EXPECT_EQ(importFailed->level, base::log::Level::info);
  auto failed = logs_->find("error reconciling uploads with backend");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->level, base::log::Level::warn);
  EXPECT_FALSE(failed->has("area"));
  // The failed attempt counts as a run, so the periodic one is due after a full hour: not at 59
  // minutes, but at exactly 60.
  EXPECT_FALSE(lib.shouldRunPeriodicReconcileUploads(clock_.now() + 59min));
  EXPECT_TRUE(lib.shouldRunPeriodicReconcileUploads(clock_.now() + 60min));
}

// Works on the two cleanup functions directly, because a remover can be passed in there that fails
// for a chosen file.
TEST_F(HousekeepingTest, anOrphanThatCannotBeRemovedIsLoggedAndTheNextTried) {
  const fs::path stuck = put(std::string(kChannel) + "/noSuchVid01/a.mp4");
  const fs::path gone = put(std::string(kChannel) + "/noSuchVid01/b.mp4");
  base::log::Logger log(logs_);
  FileRemover refuseStuck = [&](const fs::path& path) -> base::Status {
    if (path == stuck) return base::fail("remove " + path.string() + ": busy");
    return removeFile(path);
  };

  auto orphans = findOrphanedFiles(downloads(), {}, {}, clock_.now());
  ASSERT_TRUE(orphans) << orphans.error().text();
  // The order matters: the refused file comes first, so the removal of the second proves that the
  // loop continued. The call below returns 1, the number of files really removed and not of those
  // tried.
  ASSERT_EQ(*orphans, (std::vector<fs::path>{stuck, gone}));
  EXPECT_EQ(removeOrphanedFiles(*orphans, refuseStuck, log), 1u);

  EXPECT_TRUE(fs::exists(stuck));
  EXPECT_FALSE(fs::exists(gone));
  auto warned = logs_->find("failed to remove orphaned file");
  ASSERT_TRUE(warned);
  EXPECT_EQ(warned->text("path"), stuck.string());
  EXPECT_EQ(warned->text("err"), "remove " + stuck.string() + ": busy");
}

}  // namespace
}  // namespace library
