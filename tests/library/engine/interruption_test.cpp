/*
 * Checks how the engine tells work that was cut short from work that failed. One group of
 * functions judges the error or its text alone; another also asks whether the context was
 * cancelled, since the same message can be a real failure or a mere side effect of stopping.
 */
#include "library/engine/interruption.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/tus_errors.h"

namespace library {
namespace {

// Every deadline is also a transient interruption, but not the other way round, so each error is
// put to both functions.
TEST(InterruptionTest, tellsInterruptionsFromFailures) {
  struct Case {
    std::optional<base::Error> err;
    bool transient;
    bool deadline;
  };
  // Wrapped sentinels count as well as bare ones. Plain texts are searched for a phrase anywhere,
  // regardless of case, surrounding blanks and the spelling "cancelled". The whole phrase is
  // needed: "deadline was missed" is an ordinary failure.
  const std::vector<Case> cases = {
      {std::nullopt, false, false},
      {base::ErrCanceled, true, false},
      {base::wrap(base::ErrCanceled, "failed to download"), true, false},
      {base::ErrDeadlineExceeded, true, true},
      {base::wrap(base::ErrDeadlineExceeded, "upload"), true, true},
      {base::Error("yt-dlp: Context Deadline Exceeded while reading"), true, true},
      {base::Error("  CONTEXT CANCELLED  "), true, false},
      {base::Error("rpc error: context canceled"), true, false},
      {base::Error("unexpected status: active upload in progress for this artifact"), true, false},
      {base::Error("exit status 1"), false, false},
      {base::Error("deadline was missed"), false, false},
  };
  for (const Case& c : cases) {
    std::string name = c.err ? c.err->text() : "(none)";
    EXPECT_EQ(isTransientWorkInterruption(c.err), c.transient) << name;
    EXPECT_EQ(isDeadlineExceededInterruption(c.err), c.deadline) << name;
  }
  EXPECT_TRUE(isDeadlineExceededText(" Context deadline exceeded "));
  EXPECT_FALSE(isDeadlineExceededText("context canceled"));
}

// Two things must hold together: the context was cancelled, and the message speaks of missing or
// too few stream files. Each remaining check takes one of them away.
TEST(InterruptionTest, aMissingStreamIsAnArtifactOnlyOfACancellation) {
  base::Error missing("download failed: No stream files found for video");
  auto cancelled = base::withCancel(base::Context::background());
  cancelled.cancel();
  EXPECT_TRUE(isInterruptedDownloadArtifact(cancelled.ctx, missing));
  EXPECT_TRUE(isInterruptedDownloadArtifact(cancelled.ctx, base::Error("not enough stream files (1 of 2)")));
  EXPECT_FALSE(isInterruptedDownloadArtifact(cancelled.ctx, base::Error("exit status 1")));
  EXPECT_FALSE(isInterruptedDownloadArtifact(std::nullopt, missing));
  EXPECT_FALSE(isInterruptedDownloadArtifact(cancelled.ctx, std::nullopt));

  auto running = base::withCancel(base::Context::background());
  EXPECT_FALSE(isInterruptedDownloadArtifact(running.ctx, missing));

  auto expired = base::withTimeout(base::Context::background(), std::chrono::nanoseconds(1));
  // Waits until the timeout has taken effect; otherwise this would only repeat the check on a
  // running context.
  expired.ctx.wait();
  EXPECT_FALSE(isInterruptedDownloadArtifact(expired.ctx, missing)) << "a deadline is no cancellation";
}

}  // namespace
}  // namespace library
