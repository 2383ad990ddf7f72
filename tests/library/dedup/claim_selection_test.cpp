/*
 * Checks how claims are chosen by id: narrowing a listing to manual uploads, naming uploads the
 * listing lacks, and removing repeats. Ids are compared without surrounding spaces and blank ones
 * are dropped, so the inputs mix in padding, blanks and duplicates.
 */
#include "library/dedup/claim_selection.h"

#include <gtest/gtest.h>

namespace library {
namespace {

std::vector<std::string> ids(const std::vector<ZentriClaim>& claims) {
  std::vector<std::string> out;
  for (const ZentriClaim& c : claims) out.push_back(c.ClaimID);
  return out;
}

std::vector<iaping::ManualUpload> uploads(std::initializer_list<const char*> claimIDs) {
  std::vector<iaping::ManualUpload> out;
  for (const char* id : claimIDs) out.push_back({"name", id});
  return out;
}

// The padded " b " shows whether a function trims ids only to compare them or also in its result.
const std::vector<ZentriClaim> kFetched = {{.ClaimID = "a"}, {.ClaimID = " b "}, {.ClaimID = "c"}};

TEST(ClaimSelectionTest, manualUploadsNarrowTheClaimsInTheirOwnOrder) {
  // The result follows the listing, not the uploads, and keeps " b " as it was; x was never
  // fetched.
  EXPECT_EQ(ids(filterClaimsByManualUploads(kFetched, uploads({"c", " b", "x"}))),
            (std::vector<std::string>{" b ", "c"}));
  EXPECT_TRUE(filterClaimsByManualUploads(kFetched, {}).empty()) << "no manual uploads, no claims";
  EXPECT_TRUE(filterClaimsByManualUploads(kFetched, uploads({"", "  "})).empty());
}

TEST(ClaimSelectionTest, manualUploadsTheListingMissedAreNamedOnceInUploadOrder) {
  // "b" finds the padded " b ", z is reported once, and " y " comes back trimmed.
  EXPECT_EQ(findMissingManualUploadClaimIDs(kFetched, uploads({"z", "b", " y ", "", "z", "a"})),
            (std::vector<std::string>{"z", "y"}));
  EXPECT_TRUE(findMissingManualUploadClaimIDs(kFetched, uploads({"a", "c"})).empty());
}

TEST(ClaimSelectionTest, repeatedClaimIdsKeepTheirFirstClaimTrimmed) {
  std::vector<ZentriClaim> claims = {{.ClaimID = " a", .Title = "first"},
                                     {.ClaimID = "", .Title = "blank"},
                                     {.ClaimID = "b"},
                                     {.ClaimID = "a ", .Title = "second"}};
  // " a" and "a " both trim to "a", so the first claim wins, and the id is returned trimmed.
  std::vector<ZentriClaim> unique = dedupeClaimsByID(claims);
  EXPECT_EQ(ids(unique), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(unique[0].Title, "first");
}

}  // namespace
}  // namespace library
