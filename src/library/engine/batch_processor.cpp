// The periodic job of the channel poll: one run at once, then one after
// every tick of its interval or every wake-up, never two at a time, waiting
// in 1 s steps while processing is paused.
#include <chrono>

#include "base/select.h"
#include "base/ticker.h"
#include "library/engine/library.h"

namespace library {

namespace {

constexpr base::Duration kPauseCheckInterval = std::chrono::seconds(1);

}  // namespace

ErrorQueuePtr Library::startBatchProcessor(batchProcessor job) {
  auto errors = std::make_shared<ErrorQueue>(0);
  base::CancelableContext scope = base::withCancel(stop_.ctx);
  auto started = tasks_.spawn([this, job = std::move(job), scope, errors] {
    try {
      runBatchProcessor(job, scope, *errors);
    } catch (const std::exception& e) {
      log_.error("periodic job ended by an exception", {{"handler", job.name}, {"err", e.what()}});
    }
    scope.cancel();
    errors->close();
  });
  if (!started) {
    log_.error("failed to start periodic job", {{"handler", job.name}, {"err", started.error()}});
    scope.cancel();
    errors->close();
  }
  return errors;
}

bool Library::waitUntilUnpaused(const batchProcessor& job, const base::Context& ctx) {
  while (!ctx.done()) {
    if (!job.pauseChk || !job.pauseChk()) return true;
    if (!clock_->sleep(ctx, kPauseCheckInterval)) return false;
  }
  return false;
}

void Library::runBatchProcessor(const batchProcessor& job, const base::CancelableContext& scope,
                                ErrorQueue& errors) {
  const base::Context& ctx = scope.ctx;
  log_.info("starting", {{"handler", job.name}});
  if (!waitUntilUnpaused(job, ctx)) {
    report(errors, ErrShuttingDown);
    return;
  }
  if (base::Status ran = job.processFn(ctx, errors); !ran) {
    if (base::is(ran.error(), base::ErrCanceled)) {
      report(errors, ErrShuttingDown);
      return;
    }
    report(errors, ran.error());
  }

  // The first tick comes one interval after the first run ended. The
  // ticker's one-slot channel folds ticks that come during a run.
  base::Ticker ticker(*clock_, job.interval);
  base::Chan<std::monostate> never(0);
  base::Chan<std::monostate>& wake = job.wake ? *job.wake : never;
  for (;;) {
    bool stopped = false;
    base::Select()
        .done(ctx, [&] { stopped = true; })
        .recv<base::TimePoint>(ticker.chan(), [](std::optional<base::TimePoint>) {})
        .recv<std::monostate>(wake, [](std::optional<std::monostate>) {})
        .wait();
    if (stopped || !waitUntilUnpaused(job, ctx)) break;
    base::Status ran = job.processFn(ctx, errors);
    if (ran) continue;
    if (base::is(ran.error(), base::ErrCanceled)) break;
    report(errors, ran.error());
  }
  ticker.stop();
  report(errors, ErrShuttingDown);
}

}  // namespace library
