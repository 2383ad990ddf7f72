/*
 * Pins how date versions are compared and how a leading v is stripped. A table of candidate and
 * current pairs runs through isNewerVersion, covering prefixes, whitespace, empty text and
 * "unknown".
 */
#include "ytdlpupdate/version.h"

#include <gtest/gtest.h>

namespace ytdlpupdate {
namespace {

struct Comparison {
  std::string candidate;
  std::string current;
  bool newer;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the pair in failure
// messages instead of raw bytes.
void PrintTo(const Comparison& c, std::ostream* out) {
  *out << '"' << c.candidate << "\" vs \"" << c.current << '"';
}

class IsNewerVersionTest : public ::testing::TestWithParam<Comparison> {};

TEST_P(IsNewerVersionTest, comparesDateVersionsAsText) {
  EXPECT_EQ(isNewerVersion(GetParam().candidate, GetParam().current), GetParam().newer);
}

// An unknown or empty current version loses to a real candidate, while an empty candidate,
// "unknown" or a bare "v" is not newer. "2026.03.17.232923" beats "2026.03.17" because the longer
// text sorts after its own prefix.
INSTANTIATE_TEST_SUITE_P(
    Versions, IsNewerVersionTest,
    ::testing::Values(Comparison{"2026.03.18", "2026.03.17", true},
                      Comparison{"v2026.03.17", "2026.03.17", false},
                      Comparison{"2026.03.17", "v2026.03.18", false},
                      Comparison{"2026.03.17", "unknown", true}, Comparison{"2026.03.17", "", true},
                      Comparison{"2026.03.17", " UNKNOWN\n", true}, Comparison{"", "2026.03.17", false},
                      Comparison{"unknown", "", false}, Comparison{"v", "2026.03.17", false},
                      Comparison{"2026.03.17.232923", "2026.03.17", true},
                      Comparison{" 2026.03.18 ", "2026.03.17\n", true}));

TEST(WithoutLeadingVTest, dropsOneLeadingV) {
  EXPECT_EQ(withoutLeadingV("v2026.03.17"), "2026.03.17");
  EXPECT_EQ(withoutLeadingV("vv1"), "v1");
  EXPECT_EQ(withoutLeadingV("2026.03.17"), "2026.03.17");
}

}  // namespace
}  // namespace ytdlpupdate
