/*
 * Checks three housekeeping rules by tables of inputs and expected answers: whether a stored app
 * version is obsolete, which date a cutoff reason contains, and whether a partial file is due for
 * removal. The functions get all they need as arguments, so no engine, database or file is set up.
 */
#include "library/engine/housekeeping_rules.h"

#include <gtest/gtest.h>

#include "library/db/video_status.h"
#include "updater/build_info.h"

namespace library {
namespace {

using namespace std::chrono_literals;

TEST(ObsoleteAppVersionTest, emptyAndOlderVersionsArePreReleasesOfTheBoundToo) {
  struct Case {
    std::string stored;
    bool obsolete;
  };
  // The bound is 0.7.0 in semantic version order: the release candidate comes before it and is
  // obsolete, while build metadata does not count. Parts compare as numbers, so 0.10.0 is newer
  // than 0.7.0 although it sorts lower as text.
  for (const Case& c : std::vector<Case>{{"", true},
                                         {"0.6.9", true},
                                         {"0.7.0-rc1", true},
                                         {"0.7.0", false},
                                         {"0.7.0+build.3", false},
                                         {"1.0.2", false},
                                         {"0.10.0", false}}) {
    auto obsolete = isObsoleteAppVersion(c.stored);
    ASSERT_TRUE(obsolete) << c.stored << ": " << obsolete.error().text();
    EXPECT_EQ(*obsolete, c.obsolete) << c.stored;
  }
}

TEST(ObsoleteAppVersionTest, aTextThatIsNoVersionIsAnError) {
  for (std::string stored : {"garbage", "v0.7.0", "0.7", "dev"}) {
    auto obsolete = isObsoleteAppVersion(stored);
    ASSERT_FALSE(obsolete) << stored;
    // The message has to quote the stored text, so that the bad value can be found.
    EXPECT_NE(obsolete.error().text().find(stored), std::string::npos) << obsolete.error().text();
  }
}

TEST(ObsoleteAppVersionTest, whatThisBuildDownloadsIsNeverObsolete) {
  auto obsolete = isObsoleteAppVersion(updater::thisBuild().Version);
  ASSERT_TRUE(obsolete) << obsolete.error().text();
  EXPECT_FALSE(*obsolete) << "every start would download again what this build downloaded: "
                          << updater::thisBuild().Version;
}

TEST(CutoffReasonTest, findsTheCutoffDateAnywhereInTheReason) {
  struct Case {
    std::string reason;
    std::optional<std::string> date;
  };
  // Only the shape of the date counts, four, two and two digits right after the parenthesis, so
  // month 13 is accepted. An occurrence of another shape, such as 24-5-1, does not end the search,
  // and a date that is cut short gives none.
  for (const Case& c : std::vector<Case>{
           {"before cutoff date (2024-05-01 > 2023-12-31)", "2024-05-01"},
           {"rejected: before cutoff date (2024-13-01 > 2023-12-31)", "2024-13-01"},
           {"before cutoff date (24-5-1 > x) then before cutoff date (2024-06-02 > y)", "2024-06-02"},
           {"before cutoff date 2024-05-01", std::nullopt},
           {"before cutoff date (2024-05-0", std::nullopt},
           {"video too short (12s)", std::nullopt},
           {"", std::nullopt},
       }) {
    EXPECT_EQ(cutoffDateInReason(c.reason), c.date) << c.reason;
  }
}

TEST(PartialFileRuleTest, theVideosStatusDecidesHowLongAPartialFileMayStay) {
  using namespace db;
  struct Case {
    std::optional<int64_t> status;
    base::Duration age;
    bool due;
  };
  // Metadata-retrieved and downloading videos keep their partial files even after 400 days, while
  // an uploaded one loses them within a minute. Queued, metadata and failed-download states, and
  // files with no status, allow 14 days; the later states and rejected videos allow 24h. An age
  // equal to the limit still stays: 14 days is kept, one second more is due.
  const std::vector<Case> cases = {
      {kStatusMetadataRetrieved, 400 * 24h, false},
      {kStatusDownloading, 400 * 24h, false},
      {kStatusUploaded, 1min, true},
      {kStatusQueued, 14 * 24h, false},
      {kStatusQueued, 14 * 24h + 1s, true},
      {kStatusRetrievingMetadata, 15 * 24h, true},
      {kStatusMetadataFailed, 13 * 24h, false},
      {kStatusDownloadFailed, 15 * 24h, true},
      {kStatusDownloaded, 24h, false},
      {kStatusDownloaded, 24h + 1s, true},
      {kStatusUploading, 25h, true},
      {kStatusUploadFailed, 23h, false},
      {kStatusRejected, 25h, true},
      {std::nullopt, 13 * 24h, false},
      {std::nullopt, 15 * 24h, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isPartialFileDue(c.status, c.age), c.due)
        << "status " << c.status.value_or(-1) << ", age "
        << std::chrono::duration_cast<std::chrono::seconds>(c.age).count() << " s";
  }
}

}  // namespace
}  // namespace library
