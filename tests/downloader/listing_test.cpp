/*
 * Runs the channel listing calls against a fake yt-dlp that prints scripted ids, and checks the
 * arguments it was given, the ids returned and the progress reported. A test first adds rules to
 * the fake, then calls the downloader, and last reads the fake's recorded invocations, the
 * captured log and the reports. Plain and streaming listings are held to the same outcome: a tab
 * the channel lacks gives an empty list, while other failures end the call with an error.
 */
#include <gtest/gtest.h>

#include "downloader/youtube_ids.h"
#include "downloader/ytdlp_error.h"
#include "downloader/ytdlp_run_fixture.h"

namespace downloader {
namespace {

using fakes::err;
using fakes::out;
using std::chrono_literals::operator""s;
using std::chrono_literals::operator""ms;

using Args = std::vector<std::string>;

// The fake's steps printing `count` ids ("<prefix>0000", ...), one a line.
std::vector<fakes::Json> idLines(int count, const std::string& prefix = "v") {
  // Adding 10000 and dropping the first digit pads the number to four places: 7 becomes 10007,
  // then 0007, so the id is v0007. Ids stay distinct up to a count of 10000.
  std::vector<fakes::Json> steps;
  for (int i = 0; i < count; ++i) steps.push_back(out(prefix + std::to_string(10000 + i).substr(1)));
  return steps;
}

// Ties a rule to one tab's address, so a test that lists several tabs can give each its own output
// and exit code.
fakes::Json forTab(const std::string& tab) { return {{"arg_contains", {"/channel/UC1/" + tab}}}; }

constexpr const char* kMissingShorts = "ERROR: [youtube:tab] UC1: This channel does not have a shorts tab";

// The guard bounds the listings that use it, so a hang ends as an error and not as a stuck run.
// The callback appends to reports, which keeps the order the downloader reported in.
class ListingTest : public YtDlpRunTest {
 protected:
  base::CancelableContext guard = base::withTimeout(base::Context::background(), 20s);
  std::vector<PlaylistProgress> reports;
  PlaylistProgressCallback record = [this](const PlaylistProgress& p) { reports.push_back(p); };

  std::vector<int> counts() const {
    std::vector<int> found;
    for (const auto& r : reports) found.push_back(r.Count);
    return found;
  }
};

TEST(PlaylistSelectionTest, windowArgumentsTable) {
  struct Case {
    int limit, start, end;
    Args want;
  };
  // An explicit end wins over the limit, and a start with a limit gets its end from them: 51 + 50
  // - 1 = 100. An end before the start drops the range and leaves the limit alone. A start with
  // neither limit nor end adds no arguments, and negative numbers count as unset.
  const std::vector<Case> cases{
      {50, 0, 0, {"--playlist-end", "50"}},
      {50, 51, 0, {"--playlist-items", "51:100"}},
      {0, 10, 20, {"--playlist-items", "10:20"}},
      {30, 10, 5, {"--playlist-end", "30"}},
      {0, 5, 0, {}},
      {0, 0, 7, {"--playlist-items", "1:7"}},
      {0, 0, 0, {}},
      {-3, -1, -1, {}},
      {1000, 851, 1850, {"--playlist-items", "851:1850"}},
  };
  for (const Case& c : cases) {
    Args args;
    appendPlaylistSelectionArgs(args, c.limit, c.start, c.end);
    EXPECT_EQ(args, c.want) << c.limit << " " << c.start << " " << c.end;
  }
}

TEST_F(ListingTest, commandLineCarriesTheWindowTheCookiesAndTheTabAddress) {
  ASSERT_TRUE(downloader->SetCookiesBrowser("firefox"));
  // The blank line between the ids must be skipped, which is why the logged count is 2 and not 3.
  fake.add({.steps = {out("abc"), out(""), out("def")}});
  auto playlist = downloader->GetPlaylist(guard.ctx, "UC1", "videos", 50);
  ASSERT_TRUE(playlist) << playlist.error().text();
  EXPECT_EQ(*playlist, (Playlist{"UC1", "videos", {"abc", "def"}}));
  EXPECT_EQ(fake.invocations().at(0).args,
            (Args{"--skip-download", "--get-id", "--flat-playlist", "--playlist-end", "50",
                  "--cookies-from-browser", "firefox", "https://www.youtube.com/channel/UC1/videos"}));
  auto retrieved = capture->find("playlist retrieved");
  ASSERT_TRUE(retrieved);
  EXPECT_EQ(retrieved->text("count"), "2");
}

TEST_F(ListingTest, theWebHostIsASetting) {
  auto local = *New(assets::NewBinary(fake.executable()), dir.path().string(),
                    {WithLogger(base::log::Logger(capture)), WithYouTubeWebHost("http://127.0.0.1:9")});
  fake.add({.steps = {}});
  ASSERT_TRUE(local->GetPlaylist(guard.ctx, "UC1", "shorts", 0));
  EXPECT_EQ(fake.invocations().at(0).args.back(), "http://127.0.0.1:9/channel/UC1/shorts");
}

TEST_F(ListingTest, aMissingTabIsAnEmptyListingAndNoError) {
  fake.add({.match = forTab("videos"), .steps = {out("abc")}});
  fake.add({.match = forTab("shorts"), .steps = {err(kMissingShorts)}, .exit = 1});
  fake.add({.match = forTab("streams"), .steps = {out("live1")}});
  auto playlists = downloader->GetAllPlaylists(guard.ctx, "UC1", 10);
  ASSERT_TRUE(playlists) << playlists.error().text();
  EXPECT_EQ(*playlists,
            (std::vector<Playlist>{
                {"UC1", "videos", {"abc"}}, {"UC1", "shorts", {}}, {"UC1", "streams", {"live1"}}}));
  auto missing = capture->find("no playlist found");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->text("playlist"), "shorts");
}

TEST_F(ListingTest, theFirstFailingTabEndsTheCallWithItsError) {
  fake.add({.match = forTab("videos"), .steps = {out("abc")}});
  fake.add({.match = forTab("shorts"), .steps = {err("ERROR: [youtube] Private video")}, .exit = 1});
  // There is no rule for streams: two recorded invocations show that the shorts failure stopped
  // the call before the third tab, and the ids already read from videos are not returned.
  auto playlists = downloader->GetPlaylists(guard.ctx, "UC1", 10, {"videos", "shorts", "streams"});
  ASSERT_FALSE(playlists);
  EXPECT_TRUE(playlists.error().sameAs(ErrPrivateVideo));
  EXPECT_EQ(fake.invocations().size(), 2u);
}

TEST_F(ListingTest, idsAndTabsThatCouldChangeTheAddressAreRefusedBeforeYtDlpRuns) {
  // Each value would change or break the address it is pasted into: an empty segment, a path that
  // climbs out, a query string and a space.
  for (const std::string channel : {"", "UC1/../../watch", "UC1?x=1", "UC1 UC2"}) {
    auto playlist = downloader->GetPlaylist(guard.ctx, channel, "videos", 0);
    ASSERT_FALSE(playlist) << channel;
    EXPECT_TRUE(base::is(playlist.error(), ErrInvalidChannelID)) << channel;
  }
  auto streamed = downloader->GetPlaylistStreaming(guard.ctx, "UC1", "videos/../about", 0, 100, 0, record);
  ASSERT_FALSE(streamed);
  EXPECT_EQ(streamed.error().text(), "unknown channel tab \"videos/../about\"");
  EXPECT_TRUE(fake.invocations().empty());
}

TEST_F(ListingTest, streamingReportsEveryIntervalAndTheFinalCount) {
  // With an interval of 100, the 250 ids give reports at 100 and 200, and the end of the listing
  // adds one at 250.
  fake.add({.steps = idLines(250)});
  auto playlist = downloader->GetPlaylistStreaming(guard.ctx, "UC1", "videos", 0, 100, 0, record);
  ASSERT_TRUE(playlist) << playlist.error().text();
  EXPECT_EQ(playlist->Videos.size(), 250u);
  EXPECT_EQ(playlist->Videos.front(), "v0000");
  EXPECT_EQ(playlist->Videos.back(), "v0249");
  EXPECT_EQ(counts(), (std::vector<int>{100, 200, 250}));
  EXPECT_EQ(reports.front().Tab, "videos");
  EXPECT_TRUE(capture->find("yt-dlp (streaming) finished"));
}

TEST_F(ListingTest, aCountOnTheIntervalIsReportedAgainAtTheEnd) {
  fake.add({.steps = idLines(200)});
  ASSERT_TRUE(downloader->GetPlaylistStreaming(guard.ctx, "UC1", "videos", 0, 100, 0, record));
  // The closing report is sent even when the interval has just reported the same count, so a
  // listener must accept a repeated number.
  EXPECT_EQ(counts(), (std::vector<int>{100, 200, 200}));
}

TEST_F(ListingTest, countsGrowAcrossTheTabsOfOneCall) {
  fake.add({.match = forTab("videos"), .steps = idLines(120, "v")});
  fake.add({.match = forTab("shorts"), .steps = idLines(30, "s")});
  auto playlists = downloader->GetPlaylistsStreamingRange(guard.ctx, "UC1", 1000, 851, 1850,
                                                          {"videos", "shorts"}, 100, record);
  ASSERT_TRUE(playlists) << playlists.error().text();
  ASSERT_EQ(playlists->size(), 2u);
  EXPECT_EQ((*playlists)[1].Videos.size(), 30u);
  // The 30 shorts are counted on top of the 120 videos, so their closing report says 150, while
  // each playlist holds its own ids.
  EXPECT_EQ(reports, (std::vector<PlaylistProgress>{{"videos", 100}, {"videos", 120}, {"shorts", 150}}));
  EXPECT_EQ(fake.invocations().at(0).args.at(4), "851:1850");
}

TEST_F(ListingTest, aMissingTabStreamsNothingAndNoError) {
  fake.add({.match = forTab("videos"), .steps = idLines(3)});
  fake.add({.match = forTab("shorts"), .steps = {err(kMissingShorts)}, .exit = 1});
  auto playlists = downloader->GetPlaylistsStreaming(guard.ctx, "UC1", 0, {"videos", "shorts"}, 100, record);
  ASSERT_TRUE(playlists) << playlists.error().text();
  EXPECT_EQ((*playlists)[1], (Playlist{"UC1", "shorts", {}}));
  EXPECT_EQ(counts(), (std::vector<int>{3}));
  EXPECT_TRUE(capture->find("no playlist found (streaming)"));
}

TEST_F(ListingTest, aStreamingFailureIsClassifiedAndAnEmptyStandardErrorGivesTheProcessError) {
  fake.add({.match = forTab("videos"),
            .steps = {out("abc"), err("ERROR: HTTP Error 503: Service Unavailable")},
            .exit = 1});
  // With nothing on standard error there is no text to classify, so the exit status is what the
  // caller gets.
  fake.add({.match = forTab("shorts"), .steps = {}, .exit = 3});
  auto failed = downloader->GetPlaylistStreaming(guard.ctx, "UC1", "videos", 0, 100, 0, record);
  ASSERT_FALSE(failed);
  ASSERT_TRUE(asYTDLPError(failed.error()));
  EXPECT_TRUE(asYTDLPError(failed.error())->IsTransient());
  auto exited = downloader->GetPlaylistStreaming(guard.ctx, "UC1", "shorts", 0, 100, 0, record);
  ASSERT_FALSE(exited);
  EXPECT_EQ(exited.error().text(), "exit status 3");
}

TEST_F(ListingTest, theStopSignalEndsAStreamingListingAndItsProcess) {
  std::vector<fakes::Json> steps = idLines(150);
  // The callback cancels at the 100th id. As the process then never exits by itself, the
  // cancellation has to end the call within 5 s, well before the 20 s guard would.
  steps.push_back(fakes::waitForever());
  fake.add({.steps = steps});
  auto scope = base::withCancel(guard.ctx);
  auto started = std::chrono::steady_clock::now();
  auto playlist = downloader->GetPlaylistStreaming(scope.ctx, "UC1", "videos", 0, 100, 0,
                                                   [&](const PlaylistProgress&) { scope.cancel(); });
  ASSERT_FALSE(playlist);
  EXPECT_TRUE(playlist.error().sameAs(base::ErrCanceled)) << playlist.error().text();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_TRUE(allGone(fakePids(), 2000ms));
}

}  // namespace
}  // namespace downloader
