/*
 * Checks a stream that carries events from a producer to a consumer through a bounded queue: any
 * number of progress events, then one final value or error that closes it. The consumer either
 * receives event by event or calls Wait, which passes over progress and returns the outcome. The
 * tests centre on the final event, which must get through a full queue, an ended context and
 * racing senders.
 */
#include "async/result.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/wait_for.h"

namespace async {
namespace {

using Stream = Result<std::string>;

const base::Error ErrBoom{"boom"};

// Blocks until the stream is closed and empty, so it returns only after a final event was sent.
std::vector<Event<std::string>> drain(Stream& r) {
  std::vector<Event<std::string>> events;
  while (auto e = r.Events().recv()) events.push_back(std::move(*e));
  return events;
}

TEST(ResultTest, eventsArriveInOrderAndTheFinalOneCloses) {
  // Capacity 4 holds all three events, so one thread can send them before it reads any.
  auto r = Stream::make(base::Context::background(), 4);
  EXPECT_TRUE(r->SendProgressWithBytes(0.25, 25, 100));
  EXPECT_TRUE(r->SendProgress(0.5));
  r->SendValue("id-1");
  auto events = drain(*r);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(name(events[0].Type), "progress");
  EXPECT_EQ(events[0].Progress->UploadedBytes, 25);
  EXPECT_EQ(events[0].Progress->TotalBytes, 100);
  EXPECT_DOUBLE_EQ(events[1].Progress->Percentage, 0.5);
  EXPECT_EQ(events[1].Progress->TotalBytes, 0);
  EXPECT_EQ(name(events[2].Type), "result");
  EXPECT_EQ(*events[2].Value, "id-1");
  EXPECT_TRUE(r->Events().drained());
}

TEST(ResultTest, afterTheValueProgressIsRefusedAndWaitSucceeds) {
  auto r = Stream::make(base::Context::background(), 1);
  std::jthread consumer([&] { EXPECT_TRUE(r->Wait()); });
  r->SendValue("");
  EXPECT_FALSE(r->SendProgress(0.9));
}

TEST(ResultTest, waitReturnsTheErrorBehindQueuedProgress) {
  auto r = Stream::make(base::Context::background(), 3);
  EXPECT_TRUE(r->SendProgress(0.1));
  EXPECT_TRUE(r->SendProgress(0.2));
  r->SendError(ErrBoom);
  auto st = r->Wait();
  ASSERT_FALSE(st);
  EXPECT_TRUE(base::is(st.error(), ErrBoom));
}

TEST(ResultTest, endedContextWithFullQueueRefusesProgressButDeliversTheFinalEvent) {
  auto [ctx, cancel] = base::withCancel(base::Context::background());
  auto r = Stream::make(ctx, 1);
  EXPECT_TRUE(r->SendProgress(0.1));
  cancel();
  EXPECT_FALSE(r->SendProgressWithBytes(0.2, 2, 10));
  // The queue of one still holds the 0.1 progress. The final event takes its place, which is why
  // only "kept" is received below.
  r->SendValue("kept");
  EXPECT_TRUE(r->Events().closed());
  auto events = drain(*r);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Type, EventType::kResult);
  EXPECT_EQ(*events[0].Value, "kept");
}

// The producer gives up at its stop signal while a progress event fills the
// queue and nobody reads yet: a consumer that starts afterwards must still
// learn that the operation failed, not take the closed stream for success.
TEST(ResultTest, consumerStartingAfterTheStopSeesTheFinalError) {
  auto [ctx, cancel] = base::withCancel(base::Context::background());
  auto r = Stream::make(ctx, 1);
  std::jthread producer([&, ctx = ctx] {
    EXPECT_TRUE(r->SendProgress(0.3));
    (void)r->SendProgress(0.6);  // waits for room until the stop
    // Nobody reads, so the send above returns only once the context has ended; by then ctx.err()
    // holds an error to dereference.
    r->SendError(*ctx.err());
  });
  // Cancelling before the first progress is queued could make that send fail, so the test waits
  // for it.
  ASSERT_TRUE(testing_support::waitFor([&] { return r->Events().size() == 1; }));
  cancel();
  producer.join();
  auto st = r->Wait();
  ASSERT_FALSE(st);
  EXPECT_TRUE(base::is(st.error(), base::ErrCanceled));
}

TEST(ResultTest, secondFinalSendHasNoEffect) {
  // Capacity 2 leaves room after the first error, so the later sends are dropped because the
  // stream is closed, not because it is full.
  auto r = Stream::make(base::Context::background(), 2);
  r->SendError(ErrBoom);
  r->SendValue("late");
  r->SendError(base::Error("later"));
  auto events = drain(*r);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(base::is(*events[0].Error, ErrBoom));
}

TEST(ResultTest, withCapacityOneASecondProgressWaitsForTheConsumer) {
  auto r = Stream::make(base::Context::background(), 1);
  EXPECT_TRUE(r->SendProgress(0.1));
  std::atomic<bool> sent{false};
  std::jthread producer([&] {
    EXPECT_TRUE(r->SendProgress(0.2));
    sent = true;
  });
  // Gives the producer time to finish wrongly; on a slow machine the check below still passes.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(sent.load());
  ASSERT_TRUE(r->Events().recv());
  EXPECT_TRUE(testing_support::waitFor([&] { return sent.load(); }));
}

TEST(ResultTest, progressRacingTheFinalEventNeverBlocksOrLosesTheFinal) {
  for (int round = 0; round < 50; ++round) {
    auto r = Stream::make(base::Context::background(), 1);
    std::jthread progress([&] {
      for (int i = 0; i < 100; ++i) {
        // A refusal means the final event has closed the stream, so the loop may end at any of its
        // 100 sends.
        if (!r->SendProgress(i / 100.0)) break;
      }
    });
    std::jthread finisher([&] { r->SendValue("done"); });
    // Counts final events only. The receive loop ends when the stream closes, so a lost final
    // event gives 0 and a doubled one 2.
    int results = 0;
    while (auto e = r->Events().recv()) results += e->Type == EventType::kResult;
    EXPECT_EQ(results, 1);
  }
}

}  // namespace
}  // namespace async
