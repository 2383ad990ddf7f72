/*
 * Compares the bytes the program carries with the files in the build's directory, each read whole,
 * so that a truncated or swapped blob shows up as a mismatch.
 */
#include "assets/carried.h"

#include <gtest/gtest.h>

#include <string_view>

#include "support/temp_dir.h"

namespace assets {
namespace {

std::string_view textOf(CarriedBytes bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string copyOf(const std::string& name) {
  return testing_support::TempDir::read(std::filesystem::path(ZS_CARRIED_DIR) / name);
}

TEST(CarriedTest, carriesTheBytesOfTheFilesTheBuildWasGiven) {
  EXPECT_EQ(textOf(YtDlpExecutable()), copyOf("ytdlp"));
  EXPECT_EQ(textOf(DenoExecutable()), copyOf("deno"));
  EXPECT_EQ(textOf(ZentriupdateExecutable()), copyOf("zentriupdate"));
  EXPECT_EQ(textOf(IconPNG()), copyOf("icon"));
  // Two empty sides would compare equal above, so the size is checked separately.
  EXPECT_GT(YtDlpExecutable().size(), 0u);
}

TEST(CarriedTest, carriesDenoExactlyWhenTheCopyIsNoStandIn) {
  EXPECT_EQ(CarriesDeno(), !copyOf("deno").starts_with("#!/bin/sh\n# Stand-in"));
}

TEST(CarriedTest, theIconIsAPng) { EXPECT_TRUE(textOf(IconPNG()).starts_with("\x89PNG\r\n\x1a\n")); }

}  // namespace
}  // namespace assets
