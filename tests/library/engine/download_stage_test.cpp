/*
 * Runs the engine's download stage against scripted yt-dlp runs and checks what it leaves behind:
 * the video's row, its file rows, the files on disk, the events and the log records. A test
 * usually puts a video into downloading with a metadata file, scripts the answers for runs matched
 * by their arguments, and then calls download(). VideoFilesTest skips yt-dlp and hands files it
 * wrote itself to addVideoFiles. The last test starts both worker pools and moves the fake clock
 * until the video is downloaded.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/time_text.h"
#include "library/engine/errors.h"
#include "queue_drain.h"
#include "stage_fixture.h"

namespace library {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What `sha256sum` prints for the file, in the form the rows store.
std::string sha256sumOf(const fs::path& path) {
  // An outside tool computes the digest, so the tests do not check the engine's hashing against
  // itself. The quotes keep a path with spaces in one piece; the path must not contain a single
  // quote.
  std::string command = "sha256sum '" + path.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return "";
  // Room for 64 hex digits and a terminator. The array starts zeroed and at most 64 bytes are read
  // into it, so it always ends in a zero byte.
  char digest[65] = {};
  size_t read = std::fread(digest, 1, 64, pipe);
  ::pclose(pipe);
  // sha256sum prints the digest first, so 64 bytes are enough; fewer mean that it failed, and the
  // result is empty.
  return read == 64 ? "sha256:" + std::string(digest) : "";
}

// Sets access and modification time to whole seconds, dropping any fraction. Tests use it to date
// a file by the fake clock, since writing a file stamps it with the real time.
void setModified(const fs::path& path, base::TimePoint when) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch());
  struct timespec times[2] = {{seconds.count(), 0}, {seconds.count(), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class DownloadStageTest : public StageTest {
 protected:
  // A video in 20 whose metadata file lies in its folder.
  queries::Video readyToDownload(const std::string& id, fakes::Json extra = fakes::Json::object()) {
    writeMetadata(id, info(id, std::move(extra)));
    return picked(id, db::kStatusDownloading);
  }

  // The --skip-download option tells the two kinds of run apart: a metadata run has it and a
  // download run lacks it. The id takes part in the match so that one video's script does not
  // answer for another. The slashes around it make it match whole: "/nofmt/nofmt.info.json" is not
  // found in the path for nofmtlive.
  static fakes::Json downloadRunOf(const std::string& id) {
    return {{"lacks", {"--skip-download"}}, {"arg_contains", {"/" + id + "/" + id + ".info.json"}}};
  }
  static fakes::Json metadataRunOf(const std::string& id) {
    return {{"has", {"--skip-download"}}, {"arg_contains", {"v=" + id}}};
  }

  // Sorts by path, so tests can index the rows without relying on the order the query returns. A
  // failed query is reported, and the test goes on with an empty list.
  std::vector<queries::File> files(int64_t videoID) {
    auto rows = lib_->getVideoFiles(videoID);
    EXPECT_TRUE(rows.has_value());
    auto found = rows.value_or(std::vector<queries::File>{});
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.Path < b.Path; });
    return found;
  }

  // Reads all records captured so far, so a test that loops over cases has to clear the log before
  // each one.
  std::vector<std::string> refreshReasons() const {
    std::vector<std::string> reasons;
    for (const auto& r : logs_->findAll("refreshing metadata before download"))
      reasons.push_back(r.text("reason"));
    return reasons;
  }
};

TEST_F(DownloadStageTest, aDownloadRegistersItsFilesWithTheirChecksumsAndMovesTo25) {
  auto v = readyToDownload("vidOK");
  // Gives the row leftovers of an earlier round, so that the empty values checked below prove a
  // reset and not just a field that was never set.
  sql("UPDATE videos SET remote_id = 'an-old-upload', progress_percentage = 0.3 WHERE id = ?", {v.ID});
  fake_.add({.match = downloadRunOf("vidOK"), .steps = {twoStreams()}});

  // Reads the row again, because v was fetched before the UPDATE.
  auto done = download(video(v.ID));
  ASSERT_TRUE(done) << done.error().text();

  queries::Video row = video(v.ID);
  EXPECT_EQ(row.StatusID, db::kStatusDownloaded);
  EXPECT_EQ(row.FailureReason, "");
  EXPECT_FALSE(row.ProgressPercentage.has_value());
  EXPECT_EQ(row.RemoteID, "") << "new files make a new upload";
  EXPECT_EQ(row.AppVersion, "9.8.7");
  // The stream files, then the metadata file they came from.
  auto rows = files(v.ID);
  ASSERT_EQ(rows.size(), 3u);
  // In path order, as files() returns them: f137 before f140, and both before info.json.
  std::vector<std::string> want = {"UCstage/vidOK/vidOK.f137+140.f137.mp4",
                                   "UCstage/vidOK/vidOK.f137+140.f140.m4a", "UCstage/vidOK/vidOK.info.json"};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].Path, want[i]);
    EXPECT_EQ(rows[i].Size, static_cast<int64_t>(fs::file_size(downloads() / want[i])));
    EXPECT_EQ(rows[i].Checksum.value_or(""), sha256sumOf(downloads() / want[i]));
  }

  auto sent = events();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().Status, "finished");
  EXPECT_EQ(sent.back().Progress, 1.0);
  EXPECT_EQ(sent.back().VideoID, v.ID);
  // The download ran with the options the stage gives every download.
  auto args = fake_.invocations().at(0).args;
  // The metadata file's full path must be among the arguments: the download works from the stored
  // metadata.
  EXPECT_NE(std::find(args.begin(), args.end(), (downloads() / "UCstage/vidOK/vidOK.info.json").string()),
            args.end());
}

TEST_F(DownloadStageTest, aDownloadRefusedWith403GetsFreshMetadataAndOneMoreAttempt) {
  auto v = readyToDownload("vid403");
  // yt-dlp's own three tries all meet the refusal.
  fake_.add({.match = downloadRunOf("vid403"),
             .times = 3,
             .steps = {fakes::err("ERROR: [download] Got error: HTTP Error 403: Forbidden")},
             .exit = 1});
  // The new title differs from the one first written, so finding it in the row shows that the
  // refresh was stored.
  fake_.add({.match = metadataRunOf("vid403"),
             .steps = {fakes::writeInfoJson(info("vid403", {{"title", "Fresh"}}))}});
  // Has the same match as the first script, which is used up after three runs, so this one answers
  // the fourth.
  fake_.add({.match = downloadRunOf("vid403"), .steps = {twoStreams()}});

  ASSERT_TRUE(download(v));

  EXPECT_EQ(video(v.ID).StatusID, db::kStatusDownloaded);
  EXPECT_EQ(video(v.ID).Title, "Fresh") << "the refreshed metadata is stored";
  EXPECT_EQ(runsOf(metadataRun()), 1);
  // Three refused tries before the refresh and one successful run after it.
  EXPECT_EQ(runsOf(downloadRun()), 4);
  EXPECT_EQ(refreshReasons(), std::vector<std::string>{"download failed with 403/expired"});
}

TEST_F(DownloadStageTest, aSecond403IsAFailureLikeAnyOther) {
  auto v = readyToDownload("vidTwice");
  // Without a count the script keeps answering, so the runs after the refresh are refused as well.
  fake_.add({.match = downloadRunOf("vidTwice"),
             .steps = {fakes::err("ERROR: [download] Got error: HTTP Error 403: Forbidden")},
             .exit = 1});
  fake_.add({.match = metadataRunOf("vidTwice"), .steps = {fakes::writeInfoJson(info("vidTwice"))}});

  base::Status failed = download(v);
  ASSERT_FALSE(failed.has_value());
  queries::Video row = video(v.ID);
  EXPECT_EQ(row.StatusID, db::kStatusDownloadFailed);
  // The stored reason is without the "ERROR: [download] Got error: " in front of yt-dlp's message.
  EXPECT_EQ(row.FailureReason, "HTTP Error 403: Forbidden");
  // The count goes up once for the whole stage, however many times yt-dlp was run within it.
  EXPECT_EQ(row.RetryCount, 1);
  EXPECT_EQ(runsOf(metadataRun()), 1) << "one refresh only";
  auto sent = events();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().Status, "failed");
  EXPECT_EQ(sent.back().FailureReason, "HTTP Error 403: Forbidden");
}

TEST_F(DownloadStageTest, aMissingMetadataFileIsRebuiltFromTheRowOrSendsTheVideoBack) {
  auto stored = picked("stored", db::kStatusDownloading);
  std::string text = info("stored").dump();
  // The metadata exists only in the row here; no file was written for this video.
  sql("UPDATE videos SET metadata = ? WHERE id = ?", {text, stored.ID});
  fake_.add({.match = downloadRunOf("stored"), .steps = {twoStreams()}});
  ASSERT_TRUE(download(video(stored.ID)));
  EXPECT_EQ(video(stored.ID).StatusID, db::kStatusDownloaded);
  EXPECT_TRUE(logs_->find("metadata file reconstructed from database").has_value());
  std::ifstream rebuilt(metadataFile("stored"));
  // The rebuilt file must equal the stored text byte for byte, not just parse to the same values.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(rebuilt), {}), text);
  // Masks out everything but the write bit for others, so the check says nothing about the
  // remaining permissions.
  EXPECT_EQ(fs::status(metadataFile("stored")).permissions() & fs::perms::others_write, fs::perms::none);

  // This video has neither a file nor metadata in its row, so there is nothing to rebuild from. It
  // goes back to queued, where the metadata stage can fetch it anew, and the retry count stays 0
  // because this is not charged as a failed download.
  auto bare = picked("bare", db::kStatusDownloading);
  base::Status sentBack = download(bare);
  ASSERT_FALSE(sentBack.has_value());
  EXPECT_EQ(sentBack.error().text(), "metadata file missing: " + metadataFile("bare").string());
  queries::Video row = video(bare.ID);
  EXPECT_EQ(row.StatusID, db::kStatusQueued);
  EXPECT_EQ(row.FailureReason, "metadata file missing");
  EXPECT_EQ(row.RetryCount, 0);
  // The one run belongs to the first video above.
  EXPECT_EQ(runsOf(downloadRun()), 1) << "nothing downloaded without metadata";
}

TEST_F(DownloadStageTest, staleUnreadableOrExpiringMetadataIsRefreshedFirst) {
  struct Case {
    std::string id;
    base::Duration age;        // of the file
    base::Duration expiresIn;  // of a format address; 0 for none
    bool garbled;
    std::string reason;  // empty: no refresh
  };
  // The cases sit on both sides of each limit. A file aged exactly 12h is still good and one
  // second more is too old. An address that expires in exactly 15 minutes is already refreshed,
  // while one with a second longer is used as it is.
  std::vector<Case> cases = {
      {"exactly12h", 12h, 0s, false, ""},
      {"past12h", 12h + 1s, 0s, false, "info json older than 12h"},
      {"expiring", 0s, 15min, false, "info json expired/expiring (expires="},
      {"expired", 0s, -1h, false, "info json expired/expiring (expires="},
      {"lasting", 0s, 15min + 1s, false, ""},
      {"garbled", 0s, 0s, true, "info json parse failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // refreshReasons() would otherwise return the reasons of earlier cases too.
    logs_->clear();
    base::TimePoint now = clock_.now();
    fakes::Json extra = fakes::Json::object();
    // Only 0 stands for no address. The negative value of the "expired" case passes this test and
    // gives an expiry one hour in the past.
    if (c.expiresIn != 0s) {
      auto expire = std::chrono::duration_cast<std::chrono::seconds>((now + c.expiresIn).time_since_epoch());
      extra["formats"] = {
          {{"format_id", "137"},
           {"url", "https://media.test/videoplayback?expire=" + std::to_string(expire.count())}}};
    }
    auto v = readyToDownload(c.id, extra);
    // Replaces the valid file with an unfinished JSON object, which cannot be parsed.
    if (c.garbled) std::ofstream(metadataFile(c.id)) << "{";
    // Has to follow the last write to the file, since a write would set the modification time
    // anew.
    setModified(metadataFile(c.id), now - c.age);
    // Scripted for every case, so an unwanted refresh succeeds and shows up in the reasons instead
    // of failing for lack of an answer.
    fake_.add({.match = metadataRunOf(c.id), .steps = {fakes::writeInfoJson(info(c.id))}});
    fake_.add({.match = downloadRunOf(c.id), .steps = {twoStreams()}});

    ASSERT_TRUE(download(v));
    EXPECT_EQ(video(v.ID).StatusID, db::kStatusDownloaded);
    auto reasons = refreshReasons();
    if (c.reason.empty()) {
      EXPECT_TRUE(reasons.empty());
    } else {
      ASSERT_EQ(reasons.size(), 1u);
      // Compares the beginning only, because the expiry reason goes on with a time that depends on
      // the clock.
      EXPECT_TRUE(reasons[0].starts_with(c.reason)) << reasons[0];
    }
  }
}

TEST_F(DownloadStageTest, aLiveOrUpcomingStreamIsSkippedWithoutADownload) {
  auto v = readyToDownload("live", {{"is_live", true}, {"live_status", "is_live"}});
  base::TimePoint started = clock_.now();
  // A skip counts as success for the caller; the outcome is told by the row alone.
  ASSERT_TRUE(download(v));
  queries::Video row = video(v.ID);
  EXPECT_EQ(row.StatusID, db::kStatusRejected);
  EXPECT_EQ(row.SkipKind, "live");
  EXPECT_EQ(row.FailureReason, "live stream not ready yet (status=is_live)");
  expectAbout(row.SkipNextCheckAt, started + 2h);
  // The metadata file is enough for the decision, so yt-dlp is not started at all.
  EXPECT_TRUE(fake_.invocations().empty());
}

TEST_F(DownloadStageTest, eachDownloadFailureEndsAsItsClassificationSays) {
  struct Case {
    std::string id;
    std::string stderrLine;
    int64_t status;
    std::string kind;
    std::optional<base::Duration> recheck;
    bool returnsError;
    bool staleAndRefreshedLive = false;
  };
  // Two outcomes are possible. A rejection stores a skip kind and returns success; it has a
  // recheck time for members_only, disk_full and live, and none for fatal and no_format. A failed
  // download stores no kind, returns the error, sends a "failed" event and counts one retry.
  std::vector<Case> cases = {
      {"members", "ERROR: [youtube] members: Join this channel to get access to members-only content",
       db::kStatusRejected, "members_only", 24h, false},
      {"full", "ERROR: unable to write data: [Errno 28] No space left on device", db::kStatusRejected,
       "disk_full", 1h, false},
      {"fatal", "ERROR: Failed to execute script '__main__' due to unhandled exception", db::kStatusRejected,
       "fatal", std::nullopt, false},
      {"nofmt", "ERROR: [youtube] nofmt: Requested format is not available", db::kStatusRejected, "no_format",
       std::nullopt, false},
      // Refreshed metadata that tells of a stream still to come explains a
      // missing format.
      {"nofmtlive", "ERROR: [youtube] nofmtlive: Requested format is not available", db::kStatusRejected,
       "live", 2h, false, true},
      {"transient", "ERROR: [download] Got error: HTTP Error 503: Service Unavailable",
       db::kStatusDownloadFailed, "", std::nullopt, true},
      {"other", "ERROR: [download] something nobody expected", db::kStatusDownloadFailed, "", std::nullopt,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto v = readyToDownload(c.id);
    if (c.staleAndRefreshedLive) {
      // 13h is past the 12h limit, so the stage refreshes the metadata and learns of an upcoming
      // stream that the file on disk did not mention.
      setModified(metadataFile(c.id), clock_.now() - 13h);
      fake_.add({.match = metadataRunOf(c.id),
                 .steps = {fakes::writeInfoJson(info(c.id, {{"live_status", "is_upcoming"}}))}});
    }
    fake_.add({.match = downloadRunOf(c.id), .steps = {fakes::err(c.stderrLine)}, .exit = 1});
    base::TimePoint started = clock_.now();
    // Events pile up over the cases. Without this mark the "failed" event of an earlier case could
    // pass for one of this case.
    size_t eventsBefore = events().size();

    base::Status result = download(v);

    EXPECT_EQ(result.has_value(), !c.returnsError) << (result ? "" : result.error().text());
    queries::Video row = video(v.ID);
    EXPECT_EQ(row.StatusID, c.status);
    EXPECT_EQ(row.SkipKind, c.kind);
    if (c.recheck) {
      expectAbout(row.SkipNextCheckAt, started + *c.recheck);
    } else {
      EXPECT_FALSE(row.SkipNextCheckAt.has_value());
    }
    auto sent = events();
    bool failedEvent = sent.size() > eventsBefore && sent.back().Status == "failed";
    EXPECT_EQ(failedEvent, c.status == db::kStatusDownloadFailed);
    EXPECT_EQ(row.RetryCount, c.status == db::kStatusDownloadFailed ? 1 : 0);
  }
}

TEST_F(DownloadStageTest, anInterruptedDownloadWritesNothing) {
  auto v = readyToDownload("cut");
  // Derived from the engine's own download context and canceled before the stage starts.
  // downloadVideo is called directly so that the test can pass this context.
  base::CancelableContext work = base::withCancel(lib_->getDownloadWorkCtx());
  work.cancel();
  base::Status cut = drive([&] { return lib_->downloadVideo(work.ctx, v, lib_->logger()); });
  ASSERT_FALSE(cut.has_value());
  EXPECT_TRUE(base::is(cut.error(), base::ErrCanceled));
  EXPECT_EQ(video(v.ID).StatusID, db::kStatusDownloading) << "the worker puts it back";
  EXPECT_TRUE(events().empty());
}

TEST_F(DownloadStageTest, progressIsStoredAndSentOncePerHundredthAndRetriesAreAnnounced) {
  // The row holds just the latest progress and loses it when the video is done, so a trigger
  // copies each value as it is written. Its condition leaves out 0, 1 and NULL, which belong to
  // the start and the end of a download.
  sql("CREATE TABLE saved_progress (value REAL)");
  sql("CREATE TRIGGER keep_progress AFTER UPDATE OF progress_percentage ON videos "
      "WHEN NEW.progress_percentage > 0 AND NEW.progress_percentage < 1 "
      "BEGIN INSERT INTO saved_progress VALUES (NEW.progress_percentage); END");
  auto v = readyToDownload("steps");
  std::string part = (videoFolder("steps") / "steps.part").string();
  // The total is 1000 bytes, so 501 bytes read as a progress of 0.501.
  auto at = [&](int bytes) {
    return fakes::progress({{"status", "downloading"},
                            {"downloaded_bytes", bytes},
                            {"total_bytes", 1000},
                            {"filename", part},
                            {"speed", 2048},
                            {"eta", 3}});
  };
  // The first run reports twice and then fails in a way that is retried; the second run reports
  // 501 bytes again before it completes.
  fake_.add({.match = downloadRunOf("steps"),
             .times = 1,
             .steps = {at(501), at(504),
                       fakes::err("ERROR: [download] Got error: HTTP Error 503: Service Unavailable")},
             .exit = 1});
  fake_.add({.match = downloadRunOf("steps"), .steps = {at(501), twoStreams()}});

  ASSERT_TRUE(download(v));

  auto sent = events();
  auto fiftiethOfPart = std::count_if(sent.begin(), sent.end(), [](const DownloadProgressEvent& e) {
    return e.Status == "downloading" && e.Progress > 0.5 && e.Progress < 0.51;
  });
  // 50.1 and 50.4 hundredths both round down to 50, so the second report sends nothing. The second
  // run's 0.501 falls into the same hundredth and adds no event either.
  EXPECT_EQ(fiftiethOfPart, 1) << "0.501 and 0.504 both read 0.50";
  auto first =
      std::find_if(sent.begin(), sent.end(), [](const auto& e) { return e.Status == "downloading"; });
  ASSERT_NE(first, sent.end());
  EXPECT_EQ(first->DownloadedBytes, 501);
  EXPECT_EQ(first->TotalBytes, 1000);
  // Speed and ETA come in as numbers and are sent as text, the speed with six decimals.
  EXPECT_EQ(first->Speed, "2048.000000");
  EXPECT_EQ(first->ETA, "3");
  auto notice = std::find_if(sent.begin(), sent.end(), [](const auto& e) { return e.Status == "retrying"; });
  ASSERT_NE(notice, sent.end());
  // The notice names the attempt that failed, the limit of three and the wait of five seconds, and
  // its progress starts again at 0.
  EXPECT_EQ(notice->RetryAttempt, 1);
  EXPECT_EQ(notice->RetryMaxAttempts, 3);
  EXPECT_EQ(notice->RetryWaitSeconds, 5);
  EXPECT_EQ(notice->Progress, 0);
  EXPECT_EQ(sent.back().Status, "finished") << "nothing after the video is done";
  // Saving follows the same rule as sending: three reports within one hundredth give one write,
  // with the value of the first.
  EXPECT_EQ(scalar<int64_t>("SELECT COUNT(*) FROM saved_progress"), 1);
  EXPECT_DOUBLE_EQ(scalar<double>("SELECT value FROM saved_progress"), 0.501);
}

// Starts with a video in downloading and two unregistered files of 8 bytes each in its folder, so
// that addVideoFiles can be tested without a yt-dlp run.
class VideoFilesTest : public DownloadStageTest {
 protected:
  void SetUp() override {
    DownloadStageTest::SetUp();
    v_ = picked("vidF", db::kStatusDownloading);
    fs::create_directories(videoFolder("vidF"));
    write("UCstage/vidF/a.mp4", "stream a");
    write("UCstage/vidF/b.m4a", "stream b");
  }

  void write(const std::string& relative, const std::string& content) {
    fs::create_directories((downloads() / relative).parent_path());
    std::ofstream(downloads() / relative) << content;
  }

  // Reads the row on each call, because an earlier registration changes its status. Paths are
  // relative to the downloads folder, and the last argument names the folder they must stay in.
  base::Result<int64_t> add(const std::vector<std::string>& paths) {
    return lib_->addVideoFiles(paths, video(v_.ID), "UCstage/vidF");
  }

  queries::Video v_;
};

TEST_F(VideoFilesTest, eachFileIsRegisteredOnceAndOnesNoLongerListedGo) {
  write("UCstage/vidF/old.webm", "an earlier stream");
  ASSERT_TRUE(add({"UCstage/vidF/old.webm", "UCstage/vidF/a.mp4"}));

  // Blank entries drop out, and the two spellings of a.mp4 become one path once they are trimmed
  // and normalized. Two files remain, so the total is 8 + 8 = 16 and a.mp4 is not counted twice.
  auto total = add({" UCstage/vidF/a.mp4 ", "", "UCstage//vidF/./a.mp4", "UCstage/vidF/b.m4a", "  "});
  ASSERT_TRUE(total.has_value()) << total.error().text();
  EXPECT_EQ(*total, 16);
  auto rows = files(v_.ID);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Path, "UCstage/vidF/a.mp4");
  EXPECT_EQ(rows[0].Size, 8);
  EXPECT_EQ(rows[0].Checksum.value_or(""), sha256sumOf(downloads() / "UCstage/vidF/a.mp4"));
  EXPECT_EQ(rows[1].Path, "UCstage/vidF/b.m4a");
  // A file that was registered before and is missing from the new list loses its row and is also
  // deleted from disk.
  EXPECT_FALSE(fs::exists(downloads() / "UCstage/vidF/old.webm"));
  EXPECT_EQ(video(v_.ID).StatusID, db::kStatusDownloaded);

  // "." names no file and is dropped like a blank entry, which leaves the list empty.
  auto none = add({"", " ", "."});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().text(), "no downloaded files found to persist");
}

// The paths come from yt-dlp's output: one that leaves the video's folder
// refuses the registration before anything is opened or deleted.
TEST_F(VideoFilesTest, aPathOutsideTheVideosFolderIsRefusedAndNothingIsTouched) {
  // Registers b.m4a too. The lists below leave it out, so a call that got as far as the cleanup
  // would delete it.
  ASSERT_TRUE(add({"UCstage/vidF/a.mp4", "UCstage/vidF/b.m4a"}));
  write("outside.txt", "not ours");
  write("UCstage/other/x.mp4", "another video's");
  // Five ways out of the folder: climbing up from inside it ("UCstage/vidF/../../outside.txt"
  // comes to "outside.txt"), leaving the downloads folder, an absolute path, another video's
  // folder, and the folder itself, which is not a file within it.
  for (const std::string& outside : {std::string("UCstage/vidF/../../outside.txt"),
                                     std::string("../outside.txt"), (downloads() / "outside.txt").string(),
                                     std::string("UCstage/other/x.mp4"), std::string("UCstage/vidF")}) {
    SCOPED_TRACE(outside);
    // The valid path comes first, so the refusal must cover the whole list and not just the entry
    // at fault.
    auto refused = add({"UCstage/vidF/a.mp4", outside});
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().text().find("outside the video's folder"), std::string::npos);
    EXPECT_EQ(files(v_.ID).size(), 2u) << "the registration stands";
    EXPECT_TRUE(fs::exists(downloads() / "UCstage/vidF/b.m4a")) << "nothing deleted";
  }
  EXPECT_TRUE(fs::exists(downloads() / "outside.txt"));
  EXPECT_TRUE(fs::exists(downloads() / "UCstage/other/x.mp4"));
}

TEST_F(VideoFilesTest, aFolderInTheListFailsTheRegistration) {
  fs::create_directories(downloads() / "UCstage/vidF/sub");
  auto failed = add({"UCstage/vidF/a.mp4", "UCstage/vidF/sub"});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(), "stream file path is a directory: UCstage/vidF/sub");
  // The valid a.mp4 in the same list does not move the video on: one bad entry stops the whole
  // registration.
  EXPECT_EQ(video(v_.ID).StatusID, db::kStatusDownloading);
  auto missing = add({"UCstage/vidF/gone.mp4"});
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(
      missing.error().text().starts_with("can't stat stream file UCstage/vidF/gone.mp4 for packing: "));
}

// The whole road of a new video through the two pools, as the engine runs
// it: queued, metadata, download, registered files.
TEST_F(DownloadStageTest, aQueuedVideoGoesThroughBothPoolsToDownloaded) {
  auto v = picked("road", db::kStatusQueued);
  fake_.add({.match = metadataRunOf("road"), .steps = {fakes::writeInfoJson(info("road"))}});
  fake_.add({.match = downloadRunOf("road"), .steps = {twoStreams()}});

  // The drains collect what each pool reports as errors; both must still be empty at the end.
  QueueDrain metadataErrors(lib_->ProcessMetadata());
  QueueDrain downloadErrors(lib_->ProcessDownloads());
  // Declared after the drains and therefore destroyed before them, so the engine stops while both
  // still exist, also when an assertion leaves the test early.
  auto stop = shutdownOnExit();
  bool reached = false;
  // Measured on the real clock, since the fake one moves only when the loop below advances it and
  // could not end a hang.
  auto giveUp = std::chrono::steady_clock::now() + 60s;
  while (!reached && std::chrono::steady_clock::now() < giveUp) {
    reached = video(v.ID).StatusID == db::kStatusDownloaded;
    // Idle workers and the stages wait on the clock.
    if (clock_.pendingTimers() > 0) clock_.advance(100ms);
    // Gives the worker threads real time to act on each step of the fake clock.
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(reached) << "status " << video(v.ID).StatusID;
  for (const auto& row : files(v.ID)) {
    EXPECT_EQ(row.Checksum.value_or(""), sha256sumOf(downloads() / row.Path)) << row.Path;
  }
  EXPECT_EQ(files(v.ID).size(), 3u);
  auto sent = events();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().Status, "finished");
  EXPECT_EQ(sent.back().Progress, 1.0);
  EXPECT_EQ(metadataErrors.count(), 0u);
  EXPECT_EQ(downloadErrors.count(), 0u);
}

}  // namespace
}  // namespace library
