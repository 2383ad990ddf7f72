/*
 * Pins the exact text of the three format selectors and of the progress template, so an edit to
 * either has to be repeated here. The prefixes are checked while compiling and the whole strings
 * when the tests run.
 */
#include "downloader/format_filter.h"

#include <gtest/gtest.h>

#include "downloader/progress_template.h"

namespace downloader {
namespace {

// The slash makes the second choice a fallback for the first, which also asks for a note
// containing original. The outer parentheses let the plus sign of each preset join the video to
// either choice.
const std::string kAudio =
    "(bestaudio[ext!*=webm][format_id!*=258][format_id!*=380][format_id!*=251][format_id!*=256]"
    "[format_id!*=327][format_id!*=328][format_note*=original]/bestaudio[ext!*=webm][format_id!*=258]"
    "[format_id!*=380][format_id!*=251][format_id!*=256][format_id!*=327][format_id!*=328])";

// Complete at compile time, so no static initialiser can see them empty.
static_assert(FormatFilter480p.starts_with("bestvideo[ext=mp4]"));
static_assert(kProgressTemplate.starts_with("{\"status\":"));

TEST(FormatFilterTest, presetsAreTheCompactSelectors) {
  EXPECT_EQ(FormatFilter1080p, "bestvideo[ext=mp4][vcodec!*=av01][vcodec!*=vp09][height<=1080]+" + kAudio);
  EXPECT_EQ(FormatFilter720p, "bestvideo[ext=mp4][vcodec!*=av01][vcodec!*=vp09][height<=720]+" + kAudio);
  EXPECT_EQ(FormatFilter480p, "bestvideo[ext=mp4][vcodec!*=av01][vcodec!*=vp09][height<=480]+" + kAudio);
}

TEST(ProgressTemplateTest, isOneLineWithTheSixMembersInOrder) {
  EXPECT_EQ(kProgressTemplate,
            R"({"status":"%(progress.status)s","downloaded_bytes":"%(progress.downloaded_bytes)d",)"
            R"("speed":"%(progress.speed)f","eta":"%(progress.eta)s",)"
            R"("total_bytes":"%(progress.total_bytes,progress.total_bytes_estimate)s",)"
            R"("filename":%(progress.filename)j})");
}

}  // namespace
}  // namespace downloader
