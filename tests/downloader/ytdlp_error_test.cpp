/*
 * Pins how the text yt-dlp prints is turned into errors that callers can act on. A text with a
 * known piece gives one of the fixed values, recognised by identity; other text gives a new error
 * with a cleaned message and flags for fatal and transient. FilterRejection handles the line for a
 * refused video apart from this, and two helpers look only at an error's text, whatever its
 * origin. The later tests check that identity and flags still hold once an error has been wrapped
 * or joined.
 */
#include "downloader/ytdlp_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace downloader {
namespace {

struct FixedCase {
  std::string text;
  // Points at the global value because the test compares identity. A copy of the text would not
  // do.
  const base::Error* expected;
};

// Every fixed value, each behind the prefixes yt-dlp writes, and each
// precedence rule between texts that hold several pieces.
TEST(NewYTDLPErrorTest, knownMessagesGiveTheFixedValueItself) {
  // A piece is found anywhere in the text, behind prefixes and across several lines. The order of
  // the table decides and not the position in the text: with "Requested format is not available"
  // on the first line and "n challenge solving failed" on the second, the result is
  // ErrYtDlpOutdated, since its entry comes earlier.
  const std::vector<FixedCase> cases{
      FixedCase{"Failed to execute script '__main__' due to unhandled exception", &ErrInternalYtDlp},
      FixedCase{"ERROR: [youtube] abc: This live event will begin in 3 hours.", &ErrLiveNotStarted},
      FixedCase{"ERROR: [youtube] abc: Premieres in 2 days", &ErrPremiereNotAvailable},
      FixedCase{"ERROR: [youtube] abc: Private video. Sign in if you've been granted access",
                &ErrPrivateVideo},
      FixedCase{"ERROR: [youtube] abc: Video unavailable", &ErrVideoUnavailable},
      FixedCase{"ERROR: [youtube] abc: This video has been removed by the uploader", &ErrVideoRemoved},
      FixedCase{"ERROR: unable to download video data: HTTP Error 403: Forbidden", &ErrForbidden},
      FixedCase{"ERROR: fragment 1 not found, unable to continue", &ErrFirstFragmentMissing},
      FixedCase{"ERROR: [youtube:tab] UC1: This channel does not have a shorts tab", &ErrNoChannelPlaylist},
      FixedCase{
          "ERROR: [youtube] abc: Join this channel to get access to members-only content like this video",
          &ErrMembersOnly},
      FixedCase{"ERROR: please report this issue on https://github.com/yt-dlp/yt-dlp/issues, "
                "confirm you are on the latest version using yt-dlp -U",
                &ErrYtDlpOutdated},
      FixedCase{"WARNING: [youtube] abc: n challenge solving failed: Some formats may be missing",
                &ErrYtDlpOutdated},
      FixedCase{"WARNING: [youtube] No supported JS Challenge Provider found", &ErrYtDlpOutdated},
      FixedCase{"WARNING: [youtube] abc: error='no solutions'", &ErrYtDlpOutdated},
      FixedCase{"ERROR: [youtube] abc: Requested format is not available. Use --list-formats",
                &ErrNoSuitableFormat},
      FixedCase{"ERROR: [youtube] abc: Sign in to confirm your age. This video may be inappropriate",
                &ErrAgeRestricted},
      FixedCase{"ERROR: [youtube] abc: Sign in to confirm you're not a bot", &ErrCookiesRecommended},
      FixedCase{"ERROR: [youtube] abc: The uploader has not made this video available in your country",
                &ErrGeoBlocked},
      FixedCase{"ERROR: [youtube] abc: Playback on other websites has been disabled by the video owner",
                &ErrEmbedDisabled},
      // Precedence: the earlier entry of the table wins.
      FixedCase{"ERROR: [youtube] abc: Private video. Sign in to confirm you've been granted access",
                &ErrPrivateVideo},
      FixedCase{"ERROR: Video unavailable\nERROR: Requested format is not available", &ErrVideoUnavailable},
      FixedCase{"ERROR: Sign in to confirm your age\nERROR: Sign in to confirm you're not a bot",
                &ErrAgeRestricted},
      FixedCase{"ERROR: Requested format is not available\nWARNING: n challenge solving failed",
                &ErrYtDlpOutdated},
      FixedCase{"ERROR: Join this channel to get access to members-only content\nERROR: timed out",
                &ErrMembersOnly},
      // Fixed values come before the pattern lists.
      FixedCase{"ERROR: HTTP Error 403: Forbidden (timed out)", &ErrForbidden},
      FixedCase{"ERROR: Private video\nERROR: No space left on device", &ErrPrivateVideo}};
  for (const FixedCase& c : cases) {
    base::Error err = NewYTDLPError(c.text);
    // Asks for the fixed value itself, not wrapped. The check after it is the looser one callers
    // use, which also looks through wrapping.
    EXPECT_TRUE(err.sameAs(*c.expected)) << c.text << " gave " << err.text();
    EXPECT_TRUE(base::is(err, *c.expected)) << c.text;
  }
}

// Only the capital differs from a known message, and that is enough to miss it. The disk-full and
// transient searches below do ignore case.
TEST(NewYTDLPErrorTest, fixedPiecesAreCaseSensitive) {
  base::Error err = NewYTDLPError("ERROR: private video");
  EXPECT_FALSE(base::is(err, ErrPrivateVideo));
}

// Each text holds just one of the two hints. A request to report an issue, or a mention of the
// update option, says too little alone; the table above has the message with both.
TEST(NewYTDLPErrorTest, outdatedNeedsBothReportAndUpdateHints) {
  EXPECT_FALSE(base::is(NewYTDLPError("ERROR: please report this issue on the tracker"), ErrYtDlpOutdated));
  EXPECT_FALSE(base::is(NewYTDLPError("ERROR: run yt-dlp -U"), ErrYtDlpOutdated));
}

// Expected result for a text without a fixed piece: the cleaned message and the two flags. No row
// sets both flags, because the first group that matches decides alone.
struct NewCase {
  std::string text;
  std::string message;
  bool fatal;
  bool transient;
};

TEST(NewYTDLPErrorTest, otherTextsGiveANewErrorWithTheCleanedTextAndItsFlags) {
  // Disk-full texts are tried first, then transient ones, then the fatal patterns. "Unable to
  // extract signature tokens: Read timed out" fits the last two and comes out transient and not
  // fatal, so a network fault does not give up on a video. Empty text still gives an error, with
  // an empty message and neither flag, so a caller must decide beforehand whether there was a
  // failure at all.
  const std::vector<NewCase> cases{
      NewCase{"ERROR: unable to download: HTTP Error 503: Service Unavailable",
              "unable to download: HTTP Error 503: Service Unavailable", false, true},
      NewCase{"ERROR: something nobody knows", "something nobody knows", false, false},
      NewCase{"", "", false, false},
      // Cleaning: up to the last "ERROR: " of each line; other lines stay.
      NewCase{"[download] x ERROR: first ERROR: second\nplain line\nERROR: third",
              "second\nplain line\nthird", false, false},
      NewCase{"  ERROR: padded  \n", "padded  ", false, false},
      // The message is shown to people: yt-dlp's carriage returns and the
      // lines left blank go.
      NewCase{
          "ERROR: \r[download] Got error: <urlopen error [Errno 111] Connection refused>. Giving up "
          "after 10 retries",
          "[download] Got error: <urlopen error [Errno 111] Connection refused>. Giving up after 10 retries",
          false, true},
      NewCase{"\n \r\nERROR: something nobody knows\r\n\r\nsecond line\r\n\n",
              "something nobody knows\nsecond line", false, false},
      // Disk full wins over transient, and is fatal; case does not matter.
      NewCase{"ERROR: [Errno 28] No space left on device (connection reset by peer)",
              "[Errno 28] No space left on device (connection reset by peer)", true, false},
      NewCase{"ERROR: not enough SPACE", "not enough SPACE", true, false},
      NewCase{"ERROR: There is not enough space on the disk", "There is not enough space on the disk", true,
              false},
      NewCase{"ERROR: Disk quota exceeded", "Disk quota exceeded", true, false},
      NewCase{"ERROR: write failed: enospc", "write failed: enospc", true, false},
      // Transient wins over fatal patterns.
      NewCase{"ERROR: Unable to extract signature tokens: Read timed out",
              "Unable to extract signature tokens: Read timed out", false, true},
      NewCase{"ERROR: Connection Refused", "Connection Refused", false, true},
      NewCase{"ERROR: HTTP Error 429: Too Many Requests", "HTTP Error 429: Too Many Requests", false, true},
      NewCase{"ERROR: Server returned HTTP error code 502", "Server returned HTTP error code 502", false,
              true},
      NewCase{"ERROR: ConnectTimeoutError(...)", "ConnectTimeoutError(...)", false, true},
      // "EOF" is searched without regard to case, also inside words.
      NewCase{"ERROR: GeoffreyJones", "GeoffreyJones", false, true},
      // Fatal patterns are case-sensitive.
      NewCase{"ERROR: Unable to extract signature tokens", "Unable to extract signature tokens", true, false},
      NewCase{"ERROR: unable to extract signature tokens", "unable to extract signature tokens", false,
              false},
      NewCase{"ERROR: Error extracting sts from embedded url response",
              "Error extracting sts from embedded url response", true, false},
      NewCase{"ERROR: This video contains content from SME", "This video contains content from SME", true,
              false},
      NewCase{"ERROR: Watch this video on YouTube.", "Watch this video on YouTube.", true, false},
      NewCase{"ERROR: Join this YouTube channel from your computer or Android app",
              "Join this YouTube channel from your computer or Android app", true, false},
      NewCase{"abc does not pass filter (availability != premium_only), skipping ..",
              "abc does not pass filter (availability != premium_only), skipping ..", true, false}};
  for (const NewCase& c : cases) {
    base::Error err = NewYTDLPError(c.text);
    // The flags sit on the payload and not on the general error, so the payload has to be present
    // even for text nobody knows.
    const YTDLPError* classified = asYTDLPError(err);
    ASSERT_NE(classified, nullptr) << c.text;
    EXPECT_EQ(err.text(), c.message);
    EXPECT_EQ(classified->Error(), c.message);
    EXPECT_EQ(classified->IsFatal(), c.fatal) << c.text;
    EXPECT_EQ(classified->IsTransient(), c.transient) << c.text;
    // A new error must not pass for a fixed value, or callers would take the branch meant for that
    // value.
    for (const base::Error* fixed : {&ErrPrivateVideo, &ErrVideoUnavailable, &ErrNoSuitableFormat}) {
      EXPECT_FALSE(base::is(err, *fixed)) << c.text;
    }
  }
}

TEST(FilterRejectionTest, aRefusedVideoIsAFatalFilterErrorWhateverItsTitleSays) {
  // The title holds two pieces that NewYTDLPError would recognise. The text is cut to start at
  // "does not pass filter", which drops the title before it can affect the class of the error.
  auto rejected = FilterRejection(
      "[download] Private video, Requested format is not available does not pass filter "
      "(!is_live & availability != premium_only & availability != subscriber_only), skipping ..");
  ASSERT_TRUE(rejected);
  EXPECT_EQ(
      rejected->text(),
      "does not pass filter (!is_live & availability != premium_only & availability != subscriber_only), "
      "skipping ..");
  const YTDLPError* classified = asYTDLPError(*rejected);
  ASSERT_NE(classified, nullptr);
  EXPECT_TRUE(classified->IsFatal());
  EXPECT_FALSE(base::is(*rejected, ErrPrivateVideo));
  EXPECT_FALSE(base::is(*rejected, ErrNoSuitableFormat));

  // Ordinary download lines, an empty line and the max-filesize message give no value. The last
  // one also tells of a video that was not downloaded, but no filter refused it.
  for (std::string_view line :
       {"[download] Destination: /dl/UC1/abc/abc.f137.mp4", "",
        "\r[download] File is larger than max-filesize (9 bytes > 8 bytes). Aborting."}) {
    EXPECT_FALSE(FilterRejection(line)) << line;
  }
}

// Flags belong to the fixed value and do not depend on the text that led to it. "HTTP Error 403:
// Forbidden (timed out)" gives ErrForbidden and so is not transient, although "timed out" alone
// would be.
TEST(YTDLPErrorTest, fixedValuesKeepTheirFlagsAndAreNeverTransient) {
  struct Flags {
    const base::Error* err;
    bool fatal;
  };
  // A new fixed value needs a row here to have its flags checked. Similar names can differ: an
  // unavailable video is fatal, while a private one is not.
  const std::vector<Flags> all{
      {&ErrInternalYtDlp, true},  {&ErrLiveNotStarted, false},       {&ErrPremiereNotAvailable, false},
      {&ErrPrivateVideo, false},  {&ErrVideoUnavailable, true},      {&ErrVideoRemoved, true},
      {&ErrForbidden, false},     {&ErrFirstFragmentMissing, false}, {&ErrNoChannelPlaylist, false},
      {&ErrMembersOnly, true},    {&ErrYtDlpOutdated, false},        {&ErrNoSuitableFormat, false},
      {&ErrAgeRestricted, false}, {&ErrCookiesRecommended, false},   {&ErrGeoBlocked, true},
      {&ErrEmbedDisabled, true}};
  for (const Flags& f : all) {
    const YTDLPError* payload = asYTDLPError(*f.err);
    ASSERT_NE(payload, nullptr) << f.err->text();
    EXPECT_EQ(payload->IsFatal(), f.fatal) << f.err->text();
    EXPECT_FALSE(payload->IsTransient()) << f.err->text();
    // The payload and the general error must agree on the message, since callers may read either.
    EXPECT_EQ(payload->Error(), f.err->text());
  }
}

TEST(YTDLPErrorTest, identityAndFlagsSurviveWrapping) {
  base::Error wrapped = base::wrap(
      base::wrap(NewYTDLPError("ERROR: [youtube] abc: Video unavailable"), "attempt 3"), "metadata");
  // Each wrap puts its text in front, so the outermost comes first. The last part is the fixed
  // value's own short text and not the line yt-dlp printed.
  EXPECT_EQ(wrapped.text(), "metadata: attempt 3: video unavailable");
  EXPECT_TRUE(base::is(wrapped, ErrVideoUnavailable));
  EXPECT_FALSE(base::is(wrapped, ErrPrivateVideo));
  ASSERT_NE(asYTDLPError(wrapped), nullptr);
  EXPECT_TRUE(asYTDLPError(wrapped)->IsFatal());

  // The wanted error is the second one joined and is itself wrapped twice, so the search has to go
  // through each joined error and down its chain.
  base::Error joined = base::join({base::Error("record failure"), wrapped});
  EXPECT_TRUE(base::is(joined, ErrVideoUnavailable));

  // An error made for unknown text keeps its flags through wrapping as well; this does not depend
  // on being a fixed value.
  base::Error transient = base::wrap(NewYTDLPError("ERROR: timed out"), "download");
  ASSERT_NE(asYTDLPError(transient), nullptr);
  EXPECT_TRUE(asYTDLPError(transient)->IsTransient());
}

// The text is the same as that of ErrPrivateVideo, but the error was made separately. Matching
// goes by identity, so code that needs a fixed value must pass on that value and not rebuild it
// from its message.
TEST(YTDLPErrorTest, aLookalikeTextIsNotTheFixedValue) {
  EXPECT_FALSE(base::is(base::Error("private video"), ErrPrivateVideo));
}

// This works on the text alone, so it also recognises errors that never came from yt-dlp, such as
// a failed write wrapped by other code. No error at all counts as not full, and a loose mention of
// space left is not enough.
TEST(IsDiskFullTest, looksAtAnyErrorsTextWithoutRegardToCase) {
  EXPECT_FALSE(IsDiskFull(std::optional<base::Error>()));
  EXPECT_TRUE(IsDiskFull(NewYTDLPError("ERROR: No space left on device")));
  EXPECT_TRUE(IsDiskFull(base::wrap(base::Error("write /dl/x.part: ENOSPC"), "download")));
  EXPECT_TRUE(IsDiskFull(base::Error("DISK QUOTA EXCEEDED")));
  EXPECT_TRUE(IsDiskFull(std::optional<base::Error>(base::Error("There is not enough space on the disk."))));
  EXPECT_FALSE(IsDiskFull(base::Error("space left: plenty")));
  EXPECT_FALSE(IsDiskFull(ErrPrivateVideo));
}

// Either the status or the phrase is enough. The first text holds both, the next two hold one each
// in unusual case, and the neighbouring status 413 must not match.
TEST(IsHTTPRangeNotSatisfiableTest, matchesBothTextsInAnyCase) {
  EXPECT_FALSE(IsHTTPRangeNotSatisfiable(std::optional<base::Error>()));
  EXPECT_TRUE(
      IsHTTPRangeNotSatisfiable(NewYTDLPError("ERROR: unable to download video data: HTTP Error 416: "
                                              "Requested Range Not Satisfiable")));
  EXPECT_TRUE(IsHTTPRangeNotSatisfiable(base::Error("http ERROR 416")));
  EXPECT_TRUE(IsHTTPRangeNotSatisfiable(base::Error("REQUESTED RANGE NOT SATISFIABLE")));
  EXPECT_FALSE(IsHTTPRangeNotSatisfiable(base::Error("HTTP Error 413")));
}

}  // namespace
}  // namespace downloader
