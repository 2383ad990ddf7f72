/*
 * Runs a batch job against a clock the tests move by hand, and checks when it runs, what wakes it
 * and how it ends. job() builds a processor that counts its runs, and each test hands it to the
 * library and drains the error queue that comes back. Tests wait for the job to set its timers
 * before they move the clock; otherwise a step could pass before the timer exists.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "engine_fixture.h"
#include "queue_drain.h"
#include "support/wait_for.h"

namespace library {
namespace {

using namespace std::chrono_literals;
using testing_support::waitFor;

class BatchProcessorTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    build({WithConcurrency({"separate", 1, 1, 0, 0})});  // no resizer timers on the clock
  }

  // A job whose runs answer with `answer` and count themselves.
  batchProcessor job(std::function<base::Status()> answer = [] { return base::ok(); }) {
    return {"channels", 30s,
            [this, answer](const base::Context&, ErrorQueue&) {
              // Counted before the answer is asked for, so an answer that reads runs sees the
              // number of its own run.
              ++runs;
              return answer();
            },
            [this] { return lib_->IsPaused(); }, &wake};
  }

  // Waits until the job is idle: its ticker (or its pause wait) is the one timer.
  void waitIdle(int expectedRuns) {
    // The count alone is not enough: it rises at the start of a run, before the job is back at its
    // timer.
    ASSERT_TRUE(waitFor([&] { return runs == expectedRuns && clock_.pendingTimers() == 1; }));
  }

  std::atomic<int> runs{0};
  // Room for one wake-up: a second one does not fit until the job has taken the first.
  base::Chan<std::monostate> wake{1};
};

TEST_F(BatchProcessorTest, runsAtOnceThenOnEveryTickOrWake) {
  base::Chan<std::monostate> fourthRunMayEnd{1};
  auto stopper = shutdownOnExit();
  QueueDrain errors(lib_->startBatchProcessor(job([&] {
    // Holds the fourth run open so that wake-ups can be sent while it is in progress.
    if (runs == 4) (void)fourthRunMayEnd.recv();
    return base::ok();
  })));
  waitIdle(1);
  EXPECT_TRUE(logs_->find("starting").has_value());
  EXPECT_EQ(logs_->find("starting")->text("handler"), "channels");
  // The interval is 30 s, so 29 s must start nothing and one more second must start the second
  // run.
  clock_.advance(29s);
  EXPECT_EQ(runs, 1);
  clock_.advance(1s);
  waitIdle(2);
  EXPECT_TRUE(wake.trySend({}));
  waitIdle(3);
  // Wake-ups that come during a run fold into one more run.
  EXPECT_TRUE(wake.trySend({}));
  ASSERT_TRUE(waitFor([&] { return runs == 4; }));
  // The fourth run has already taken its own wake-up, so there is room for this one. It leads to
  // run five after the fourth ends.
  EXPECT_TRUE(wake.trySend({}));
  EXPECT_FALSE(wake.trySend({})) << "one wake-up is kept, the rest are dropped";
  ASSERT_TRUE(fourthRunMayEnd.trySend({}));
  waitIdle(5);
  EXPECT_EQ(errors.count(), 0u);
}

TEST_F(BatchProcessorTest, aWakeDuringThePauseIsNotLost) {
  auto stopper = shutdownOnExit();
  QueueDrain errors(lib_->startBatchProcessor(job()));
  waitIdle(1);
  lib_->PauseProcessing();
  EXPECT_TRUE(wake.trySend({}));
  // The run waits in 1 s steps while paused.
  ASSERT_TRUE(waitFor([&] { return clock_.pendingTimers() == 2; }));
  // The two timers are the ticker and the pause wait. Only 2 s pass in this test, far less than
  // the 30 s interval, so the second run can come only from the wake-up.
  clock_.advance(1s);
  ASSERT_TRUE(waitFor([&] { return clock_.pendingTimers() == 2; })) << "still paused: another second";
  EXPECT_EQ(runs, 1);
  lib_->ResumeProcessing();
  clock_.advance(1s);
  ASSERT_TRUE(waitFor([&] { return runs == 2; }));
}

TEST_F(BatchProcessorTest, failuresAreSentAndTheJobGoesOn) {
  std::atomic<int> call{0};
  auto stopper = shutdownOnExit();
  QueueDrain errors(lib_->startBatchProcessor(job([&]() -> base::Status {
    if (++call == 1) return base::fail("listing failed");
    return base::ok();
  })));
  ASSERT_TRUE(waitFor([&] { return errors.count() == 1; }));
  EXPECT_EQ(errors.values()[0].text(), "listing failed");
  waitIdle(1);
  // A full interval after the failed run, the ticker starts the next one as usual.
  clock_.advance(30s);
  waitIdle(2);
}

TEST_F(BatchProcessorTest, aCancelledRunEndsTheJob) {
  auto stopper = shutdownOnExit();
  QueueDrain errors(lib_->startBatchProcessor(job([]() -> base::Status {
    // The cancellation is wrapped in another error and must still be recognised. It reaches the
    // queue as ErrShuttingDown, and the queue is closed after this one run.
    return base::fail(base::wrap(base::ErrCanceled, "batch processing channel"));
  })));
  ASSERT_TRUE(waitFor([&] { return errors.closed(); }));
  ASSERT_EQ(errors.count(), 1u);
  EXPECT_TRUE(base::is(errors.values()[0], ErrShuttingDown));
  EXPECT_EQ(runs, 1);
}

TEST_F(BatchProcessorTest, aStopWhilePausedEndsTheJobWithoutARun) {
  lib_->PauseProcessing();
  auto stopper = shutdownOnExit();
  QueueDrain errors(lib_->startBatchProcessor(job()));
  // The pause came before the start, so this timer is the pause wait. Waiting for it makes sure
  // the stop reaches a job that is already held up.
  ASSERT_TRUE(clock_.waitForTimers(1));
  lib_->StopProcessing();
  ASSERT_TRUE(waitFor([&] { return errors.closed(); }));
  EXPECT_EQ(runs, 0);
  ASSERT_EQ(errors.count(), 1u);
  EXPECT_TRUE(base::is(errors.values()[0], ErrShuttingDown));
}

}  // namespace
}  // namespace library
