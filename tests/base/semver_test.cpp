/*
 * Checks parsing, ordering and printing of semantic versions. Comparison leaves out build metadata
 * while text() keeps it, so two versions can be equal and still print differently. Parsing is
 * strict and gives one exact reason for each refusal; only parseTag accepts a leading "v".
 */
#include "base/semver.h"

#include <gtest/gtest.h>

namespace base {
namespace {

// On a failed parse the test is marked as failed and goes on with a default version, so the error
// is never dereferenced.
Semver v(std::string_view text) {
  Result<Semver> r = Semver::parse(text);
  EXPECT_TRUE(r.has_value()) << text << ": " << (r ? "" : r.error().text());
  return r ? *r : Semver();
}

TEST(SemverTest, precedenceFollowsTheSemverChain) {
  // Sorted in ascending order. "beta.2" before "beta.11" and "1.1.0" before "1.10.0" would swap if
  // numbers were compared as text.
  const char* chain[] = {"0.9.9",      "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
                         "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                         "1.0.0",      "1.0.1",        "1.1.0",         "1.10.0",
                         "2.0.0"};
  for (size_t i = 0; i < std::size(chain); ++i) {
    for (size_t j = 0; j < std::size(chain); ++j) {
      // The indexes give the expected result, so each pair is checked in both directions and each
      // version against itself.
      EXPECT_EQ(v(chain[i]) <=> v(chain[j]), i <=> j) << chain[i] << " vs " << chain[j];
    }
  }
}

TEST(SemverTest, buildMetadataTakesNoPartInPrecedence) {
  EXPECT_EQ(v("1.0.0+build.1"), v("1.0.0+build.2"));
  EXPECT_EQ(v("1.0.0-rc.1+x"), v("1.0.0-rc.1"));
  // The prerelease alone decides here; the build parts "zzz" and "aaa" would give the opposite
  // order.
  EXPECT_LT(v("1.0.0-rc.1+zzz"), v("1.0.0+aaa"));
  EXPECT_NE(v("1.0.0+build.1").text(), v("1.0.0+build.2").text());
}

TEST(SemverTest, prereleaseOfTheBoundRanksBelowIt) {
  Semver bound(0, 7, 0);
  EXPECT_LT(v("0.7.0-rc.1"), bound);
  EXPECT_LT(v("0.6.99"), bound);
  EXPECT_EQ(v("0.7.0"), bound);
  // The higher patch number decides before the prerelease is looked at.
  EXPECT_GT(v("0.7.1-alpha"), bound);
  // Numeric identifiers compare as numbers of any length; numbers rank
  // below words.
  EXPECT_LT(v("1.0.0-99999999999999999999"), v("1.0.0-100000000000000000000"));
  EXPECT_LT(v("1.0.0-999"), v("1.0.0-a"));
  // Words compare by ASCII value, where upper case comes before lower case.
  EXPECT_LT(v("1.0.0-B"), v("1.0.0-a"));
  EXPECT_LT(v("1.0.0-alpha-1"), v("1.0.0-alpha-2"));
}

TEST(SemverTest, textFormRoundTrips) {
  // Among these are edge cases of the leading zero rule: "0A" is not a number and "001" is build
  // metadata, so both are legal. 18446744073709551615 is the largest value of 64 bits.
  for (std::string text :
       {"0.0.0", "1.2.3", "10.20.30", "1.0.0-alpha.1", "1.0.0-0A.is.legal", "1.0.0-x-y-z.--",
        "1.2.3+001.build-7", "1.0.0-rc.1+sha.5114f85", "18446744073709551615.0.0"}) {
    EXPECT_EQ(v(text).text(), text);
  }
  Semver parsed = v("1.2.3-beta.1+exp.sha");
  EXPECT_EQ(parsed.major(), 1u);
  EXPECT_EQ(parsed.minor(), 2u);
  EXPECT_EQ(parsed.patch(), 3u);
  EXPECT_EQ(parsed.prerelease(), (std::vector<std::string>{"beta", "1"}));
  EXPECT_EQ(parsed.build(), (std::vector<std::string>{"exp", "sha"}));
  EXPECT_TRUE(parsed.isPrerelease());
  EXPECT_FALSE(v("1.2.3+exp").isPrerelease());
}

TEST(SemverTest, parseRefusesWhatIsNotASemanticVersion) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "want MAJOR.MINOR.PATCH"},
      {"1.2", "want MAJOR.MINOR.PATCH"},
      {"1.2.3.4", "want MAJOR.MINOR.PATCH"},
      {"v1.2.3", "major is not a number"},
      {" 1.2.3", "major is not a number"},
      {"1.2.3 ", "patch is not a number"},
      {"1..3", "minor is not a number"},
      {"01.2.3", "major has a leading zero"},
      {"1.02.3", "minor has a leading zero"},
      {"18446744073709551616.0.0", "major is too large"},
      {"1.2.3-", "prerelease has an empty identifier"},
      {"1.2.3-a..b", "prerelease has an empty identifier"},
      {"1.2.3-01", "prerelease identifier \"01\" has a leading zero"},
      {"1.2.3-a_b", "prerelease identifier \"a_b\" has a character other than [0-9A-Za-z-]"},
      {"1.2.3+", "build metadata has an empty identifier"},
      {"1.2.3+a+b", "build metadata identifier \"a+b\" has a character other than [0-9A-Za-z-]"},
      {"unknown", "want MAJOR.MINOR.PATCH"},
  };
  // The reasons also fix the order of the checks. "unknown" has no three parts and fails on its
  // shape, while "v1.2.3" has them and fails on its major number. In "1.2.3+a+b" only the first
  // plus sign separates, so the second is a bad character in the identifier.
  for (const auto& [text, reason] : cases) {
    Result<Semver> r = Semver::parse(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().text(), "invalid semantic version \"" + text + "\": " + reason);
  }
}

TEST(SemverTest, tagsMayCarryOneLeadingV) {
  Result<Semver> tag = Semver::parseTag("v1.0.3-beta.1");
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->text(), "1.0.3-beta.1");
  EXPECT_TRUE(Semver::parseTag("1.0.3"));
  // One "v" is taken off, and the "v1.0.3" that is left is refused as a version.
  EXPECT_FALSE(Semver::parseTag("vv1.0.3"));
  EXPECT_FALSE(Semver::parseTag("V1.0.3"));
}

}  // namespace
}  // namespace base
