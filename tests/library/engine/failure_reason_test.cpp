/*
 * Checks how an error becomes a failure text: compactFailureReason keeps the trimmed first line
 * and cuts it at 240 bytes, and failureReasonOf returns the full text when that leaves nothing.
 */
#include "library/engine/failure_reason.h"

#include <gtest/gtest.h>

#include <string>

namespace library {
namespace {

TEST(CompactFailureReasonTest, keepsTheFirstLineWithinTheLimit) {
  EXPECT_EQ(compactFailureReason(std::nullopt), "");
  EXPECT_EQ(compactFailureReason(base::Error(" \t\n ")), "");
  EXPECT_EQ(compactFailureReason(base::Error("  first line \r\nsecond line")), "first line");
  EXPECT_EQ(compactFailureReason(base::wrap(base::Error("disk I/O error"), "failed to save")),
            "failed to save: disk I/O error");

  // Exactly at the limit nothing is cut and no dots are added.
  std::string exact(240, 'x');
  EXPECT_EQ(compactFailureReason(base::Error(exact)), exact);

  std::string longLine(300, 'y');
  EXPECT_EQ(compactFailureReason(base::Error(longLine)), std::string(240, 'y') + "...");

  // 236 letters and 4 spaces fill the 240 bytes, so the cut leaves trailing spaces, which go
  // before the dots are added.
  std::string spaced = std::string(236, 'z') + "    " + std::string(60, 'z');
  EXPECT_EQ(compactFailureReason(base::Error(spaced)), std::string(236, 'z') + "...")
      << "the cut piece is trimmed at its end";
}

TEST(CompactFailureReasonTest, neverCutsACharacterInTwo) {
  // "é" takes bytes 240 and 241: the cut falls inside it.
  std::string text = std::string(239, 'a') + "\xC3\xA9" + std::string(20, 'b');
  // Cutting at byte 240 would leave the first half of the character, so the whole character goes
  // and 239 bytes remain.
  EXPECT_EQ(compactFailureReason(base::Error(text)), std::string(239, 'a') + "...");
  // A three-byte character ending exactly at byte 240 is kept whole.
  std::string euro = std::string(237, 'a') + "\xE2\x82\xAC" + "tail";
  EXPECT_EQ(compactFailureReason(base::Error(euro)), std::string(237, 'a') + "\xE2\x82\xAC...");
}

TEST(FailureReasonOfTest, fallsBackToTheWholeTextWhenTheCompactOneIsEmpty) {
  EXPECT_EQ(failureReasonOf(base::Error(" \n ")), " \n ");
  EXPECT_EQ(failureReasonOf(base::Error("short")), "short");
}

}  // namespace
}  // namespace library
