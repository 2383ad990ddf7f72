/*
 * Checks how a failed download or metadata call is sorted into a kind of skip, with the delay
 * until the video is looked at again. Known errors are matched by identity, and the filter and
 * disk cases by their text. An error that fits nothing gives the default result, which means no
 * skip.
 */
#include "library/slots/skip_classification.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "downloader/ytdlp_error.h"

namespace library {
namespace {

using namespace std::chrono_literals;

// A delay of 0h is expected for no_format, geo_blocked and playback_disabled. The filter text
// gives the same kind and delay as a live stream that has not started.
TEST(ClassifySkipErrorTest, everyKindWithItsRecheckDelay) {
  struct Case {
    base::Error err;
    std::string kind;
    base::Duration delay;
  };
  const std::vector<Case> cases = {
      {downloader::ErrMembersOnly, "members_only", 24h},
      {downloader::ErrAgeRestricted, "age_gated", 24h},
      {downloader::ErrCookiesRecommended, "bot_check", 6h},
      {downloader::ErrPrivateVideo, "private", 24h},
      {downloader::ErrVideoUnavailable, "unavailable", 168h},
      {downloader::ErrVideoRemoved, "removed", 168h},
      {downloader::ErrLiveNotStarted, "live", 2h},
      {downloader::ErrPremiereNotAvailable, "premiere", 6h},
      {downloader::ErrNoSuitableFormat, "no_format", 0h},
      {base::Error("ERROR: [youtube] x: This video Does Not Pass Filter (!is_live)"), "live", 2h},
      {downloader::ErrGeoBlocked, "geo_blocked", 0h},
      {downloader::ErrEmbedDisabled, "playback_disabled", 0h},
      {base::Error("write: No space left on device"), "disk_full", 1h},
  };
  for (const Case& c : cases) {
    // Each error is tried bare and wrapped, because callers add a prefix and the kind must survive
    // it.
    for (const base::Error& err : {c.err, base::wrap(c.err, "failed to get metadata")}) {
      SkipClassification got = classifySkipError(err);
      EXPECT_EQ(got.kind, c.kind) << err.text();
      EXPECT_EQ(got.recheckAfter, c.delay) << err.text();
      EXPECT_TRUE(got.skip) << err.text();
      // The bot check is the one kind that is both skipped and passed on to the caller.
      EXPECT_EQ(got.propagate, c.kind == "bot_check") << err.text();
    }
  }
}

// No error, an unknown text and ErrForbidden must all equal a default SkipClassification, so no
// field may be set for them.
TEST(ClassifySkipErrorTest, ordinaryFailuresAreNoSkip) {
  for (const std::optional<base::Error>& err :
       {std::optional<base::Error>{}, std::optional<base::Error>(base::Error("exit status 1")),
        std::optional<base::Error>(downloader::ErrForbidden),
        std::optional<base::Error>(downloader::NewYTDLPError("ERROR: something new broke"))}) {
    EXPECT_EQ(classifySkipError(err), SkipClassification{});
  }
}

TEST(ClassifySkipErrorTest, anIdentityWinsOverTheFilterTextAndTheDiskText) {
  // The text alone would fit the filter and the disk case too, so only the order of the checks
  // decides.
  base::Error both = base::Error::withIdentity("members-only; does not pass filter; no space left on device",
                                               downloader::ErrMembersOnly);
  EXPECT_EQ(classifySkipError(both).kind, "members_only");
  // The order is not identity first throughout: the filter text is tested ahead of the
  // geo-blocking identity, so this becomes "live".
  base::Error geoAndFilter = base::Error::withIdentity("not available in your country; does not pass filter",
                                                       downloader::ErrGeoBlocked);
  EXPECT_EQ(classifySkipError(geoAndFilter).kind, "live") << "the filter text comes before geo blocking";
}

}  // namespace
}  // namespace library
