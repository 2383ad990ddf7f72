/*
 * Runs a shell's life as a queue of jobs on one thread. Requests only append a job and wake that
 * thread; loop takes them one at a time, so two hooks never overlap. The mutex is not held while a
 * job runs, so a hook may itself request a quit. Once a quit completes, the queue is emptied and
 * shut, and finish joins the thread.
 */
#include "shell/lifecycle.h"

#include <cassert>
#include <exception>

namespace shell {
namespace {

// Hooks are the program's own code; one that throws is logged and counts
// as having returned, so that a quit still ends the run.
template <typename Fn>
void guarded(const base::log::Logger& logger, const char* hook, Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    logger.error("window shell hook failed", {{"hook", hook}, {"exception", e.what()}});
  } catch (...) {
    logger.error("window shell hook failed", {{"hook", hook}});
  }
}

}  // namespace

Lifecycle::Lifecycle(Hooks hooks, bool hideOnClose, Bridge& bridge, LifecycleHost& host,
                     base::log::Logger logger)
    : hooks_(std::move(hooks)),
      hideOnClose_(hideOnClose),
      bridge_(bridge),
      host_(host),
      logger_(std::move(logger)),
      context_(base::withCancel(base::Context::background())) {}

Lifecycle::~Lifecycle() { finish(); }

void Lifecycle::start(RuntimePtr runtime) {
  std::lock_guard lock(mu_);
  assert(!thread_.joinable() && accepting_);
  runtime_ = std::move(runtime);
  jobs_.push_back(Job::start);
  thread_ = std::thread([this] { loop(); });
}

void Lifecycle::requestClose() { post(Job::close); }

void Lifecycle::requestQuit() { post(Job::quit); }

void Lifecycle::finish() {
  {
    std::lock_guard lock(mu_);
    // Nothing to join when start was never called or an earlier finish has joined, so the
    // destructor may follow an explicit finish.
    if (!thread_.joinable()) return;
  }
  post(Job::finalQuit);
  assert(thread_.get_id() != std::this_thread::get_id());
  thread_.join();
}

void Lifecycle::post(Job job) {
  {
    std::lock_guard lock(mu_);
    if (!accepting_) return;
    jobs_.push_back(job);
  }
  wake_.notify_one();
}

void Lifecycle::loop() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mu_);
      wake_.wait(lock, [this] { return !jobs_.empty(); });
      job = jobs_.front();
      jobs_.pop_front();
    }
    bool ended = false;
    switch (job) {
      case Job::start:
        runStart();
        break;
      case Job::close:
        runClose();
        // runClose has no result: a cancelled context shows that it went through runQuit, while a
        // hidden or kept window leaves the loop running.
        ended = context_.ctx.done();
        break;
      case Job::quit:
        ended = runQuit(true);
        break;
      case Job::finalQuit:
        runQuit(false);
        ended = true;
        break;
    }
    if (ended) break;
  }
  {
    std::lock_guard lock(mu_);
    accepting_ = false;
    jobs_.clear();
  }
  runtime_.reset();
}

void Lifecycle::runStart() {
  if (hooks_.onStartup) guarded(logger_, "start", [&] { hooks_.onStartup(runtime_); });
  started_ = true;
  // The page is asked for before calls are let through, so no call of a run
  // is ever seen ahead of its page load.
  host_.loadPage();
  bridge_.open();
}

void Lifecycle::runClose() {
  if (!beforeClose()) return;
  if (hideOnClose_) {
    host_.hideForClose();
    return;
  }
  runQuit(false);
}

bool Lifecycle::runQuit(bool askBeforeClose) {
  if (askBeforeClose && !beforeClose()) {
    logger_.info("quit abandoned: the window stays open");
    return false;
  }
  // Refusing new calls first lets drain come to an end; cancelling the context and the dialogs
  // releases calls waiting on them, which drain would otherwise wait for.
  bridge_.close();
  context_.cancel();
  host_.closeDialogs();
  bridge_.drain();
  // A quit queued before start runs ahead of the start job; started_ is then still false and the
  // shutdown hook is skipped.
  if (started_ && hooks_.onShutdown) guarded(logger_, "shutdown", [&] { hooks_.onShutdown(runtime_); });
  host_.endRun();
  return true;
}

// True when the close (or quit) goes on.
bool Lifecycle::beforeClose() {
  bool keepOpen = false;
  if (hooks_.onBeforeClose)
    guarded(logger_, "before-close", [&] { keepOpen = hooks_.onBeforeClose(runtime_); });
  return !keepOpen;
}

}  // namespace shell
