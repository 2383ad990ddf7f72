/*
 * Runs a ShellCore on a virtual window and checks the order in which its hooks, its host and its
 * bound handlers act. They append to one shared step list, so a single comparison covers their
 * order across threads. Two latches let a test hold the start hook or a running call for as long
 * as it needs. Since the run goes on beside the test thread, tests first wait for a step or a
 * state and then compare.
 */
#include "shell/lifecycle.h"

#include <gtest/gtest.h>

#include <future>

#include "base/log/capturing_handler.h"
#include "shell/shell_core.h"
#include "shell/virtual_window.h"
#include "support/wait_for.h"

namespace shell {
namespace {

using testing_support::waitFor;

// Steps of the run in order, from the hooks, the host and the handlers.
class Steps {
 public:
  // Steps are added from the threads that run hooks and handlers while the test reads them, hence
  // the lock.
  void add(std::string step) {
    std::lock_guard lock(mu_);
    steps_.push_back(std::move(step));
  }
  // Returns a copy made under the lock, so a test can compare it while the run keeps adding steps.
  std::vector<std::string> all() const {
    std::lock_guard lock(mu_);
    return steps_;
  }
  // Searches the copy from all(), which takes the lock itself. Locking here as well would
  // deadlock, because the mutex is not recursive.
  bool has(std::string_view step) const {
    auto all = this->all();
    return std::find(all.begin(), all.end(), step) != all.end();
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> steps_;
};

// Writes the host's calls into the same list as the hooks, which is what makes an order such as
// closeDialogs before shutdown testable.
class RecordingHost final : public LifecycleHost {
 public:
  explicit RecordingHost(Steps& steps) : steps_(steps) {}
  void loadPage() override { steps_.add("loadPage"); }
  void hideForClose() override { steps_.add("hide"); }
  void closeDialogs() override { steps_.add("closeDialogs"); }
  void endRun() override { steps_.add("endRun"); }

 private:
  // Not owned: the Steps object must outlive the host.
  Steps& steps_;
};

// A gate that starts closed and, once opened, stays open: later waits pass at once. Tests that
// don't care about a gate's timing open it before they start the core.
class Latch {
 public:
  void open() {
    {
      std::lock_guard lock(mu_);
      open_ = true;
    }
    // Notifies after the lock is released, so that a woken waiter does not run straight into a
    // held mutex.
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mu_);
    // The predicate covers both a gate opened before the wait began and a spurious wakeup.
    cv_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

class LifecycleTest : public ::testing::Test {
 protected:
  // A shell core with hooks that record themselves, on a virtual window.
  std::unique_ptr<ShellCore> makeCore(bool hideOnClose = false, bool keepOpen = false) {
    // The hook reads this atomic at each close, not once at creation, so a test can change the
    // answer between two quits.
    keepOpen_ = keepOpen;
    Options options;
    options.hideOnClose = hideOnClose;
    options.logger = base::log::Logger(log_);
    options.onStartup = [this](const RuntimePtr&) {
      // The step is recorded only after the gate opens, so "startup" marks the end of the hook's
      // wait, not its beginning.
      startGate_.wait();
      steps_.add("startup");
    };
    options.onBeforeClose = [this](const RuntimePtr&) {
      steps_.add("beforeClose");
      return keepOpen_.load();
    };
    options.onShutdown = [this](const RuntimePtr& runtime) {
      // The two texts make the state of the context at shutdown part of the compared list.
      steps_.add(runtime->context().done() ? "shutdown (context ended)" : "shutdown (context live)");
    };
    MethodTable app;
    // Records a step before it blocks, which gives the test a sure sign that the call is running
    // when it quits.
    app.addTyped("Hold", [this] {
      steps_.add("call started");
      callGate_.wait();
      steps_.add("call ended");
    });
    app.addTyped("Ping", [] { return "pong"; });
    // The two names and the method name form the call name, as in desktopapp.App.Ping.
    options.bound.push_back(BoundObject{"desktopapp", "App", std::move(app)});
    return std::make_unique<ShellCore>(options, std::make_shared<VirtualWindow>(), host_);
  }

  // Sends a request without arguments and returns at once. The promise is shared with the reply
  // callback because the answer may come long after this function has returned. A second reply
  // would throw, since a promise takes one value.
  std::future<std::string> call(ShellCore& core, std::string_view name) {
    auto answer = std::make_shared<std::promise<std::string>>();
    core.bridge().handle(nlohmann::json{{"name", name}}.dump(),
                         [answer](std::string reply) { answer->set_value(std::move(reply)); });
    return answer->get_future();
  }

  // The lists of finished runs end with endRun, so after this turns true they can be compared
  // whole.
  bool ended() const { return steps_.has("endRun"); }

  std::shared_ptr<base::log::CapturingHandler> log_ = std::make_shared<base::log::CapturingHandler>();
  Steps steps_;
  // Declared after steps_, to which it keeps a reference, so it is also destroyed first.
  RecordingHost host_{steps_};
  Latch startGate_;
  Latch callGate_;
  std::atomic<bool> keepOpen_ = false;
};

TEST_F(LifecycleTest, callsWaitForTheStartHookAndThePageLoadsAfterIt) {
  auto core = makeCore();
  core->start();
  auto pong = call(*core, "desktopapp.App.Ping");
  // A timeout shows that the call is held back while the start hook is blocked, neither answered
  // nor refused.
  EXPECT_EQ(pong.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
  EXPECT_FALSE(steps_.has("loadPage"));
  startGate_.open();
  EXPECT_EQ(nlohmann::json::parse(pong.get())["value"], "pong");
  // The reply to Ping does not prove that loadPage has been recorded yet, so the test waits before
  // comparing.
  ASSERT_TRUE(waitFor([&] { return steps_.has("loadPage"); }));
  EXPECT_EQ(steps_.all(), (std::vector<std::string>{"startup", "loadPage"}));
}

TEST_F(LifecycleTest, quitAsksBeforeCloseThenEndsTheContextLetsCallsFinishAndShutsDown) {
  auto core = makeCore();
  startGate_.open();
  core->start();
  auto held = call(*core, "desktopapp.App.Hold");
  // The call must be running before the quit. Otherwise it could be refused like the later Ping
  // and never reach its gate.
  ASSERT_TRUE(waitFor([&] { return steps_.has("call started"); }));
  core->runtime()->quit();
  ASSERT_TRUE(waitFor([&] { return core->runtime()->context().done(); }));
  // With the context ended, a new call gets the shutting-down error while the earlier one is still
  // in progress.
  EXPECT_EQ(nlohmann::json::parse(call(*core, "desktopapp.App.Ping").get())["error"], kShuttingDownText);
  // The shutdown hook has to wait for the held call, which is still blocked on its gate.
  EXPECT_FALSE(steps_.has("shutdown (context ended)"));
  callGate_.open();
  ASSERT_TRUE(waitFor([&] { return ended(); }));
  // Hold returns nothing, so its answer has no value key.
  EXPECT_EQ(nlohmann::json::parse(held.get()), (nlohmann::json{{"ok", true}}));
  EXPECT_EQ(steps_.all(),
            (std::vector<std::string>{"startup", "loadPage", "call started", "beforeClose", "closeDialogs",
                                      "call ended", "shutdown (context ended)", "endRun"}));
  // The list already has its 8 steps. Neither finish() nor another quit may add one.
  core->finish();
  core->runtime()->quit();  // after the run: nothing happens
  EXPECT_EQ(steps_.all().size(), 8u);
}

TEST_F(LifecycleTest, aBeforeCloseHookThatKeepsTheWindowOpenAbandonsTheQuit) {
  auto core = makeCore(false, true);
  startGate_.open();
  core->start();
  core->runtime()->quit();
  // The hook has been asked at this point, and its true answer means the window stays. Calls must
  // still work and the context must still be live.
  ASSERT_TRUE(waitFor([&] { return steps_.has("beforeClose"); }));
  EXPECT_EQ(nlohmann::json::parse(call(*core, "desktopapp.App.Ping").get())["value"], "pong");
  EXPECT_FALSE(core->runtime()->context().done());
  EXPECT_TRUE(log_->find("quit abandoned: the window stays open"));

  // The second quit asks the hook again and now gets false, so the run can end.
  keepOpen_ = false;
  core->runtime()->quit();
  ASSERT_TRUE(waitFor([&] { return ended(); }));
}

TEST_F(LifecycleTest, closingTheWindowUnderHideOnCloseHidesItAndTheRunGoesOn) {
  auto core = makeCore(true);
  startGate_.open();
  core->start();
  core->lifecycle().requestClose();
  ASSERT_TRUE(waitFor([&] { return steps_.has("hide"); }));
  EXPECT_FALSE(core->runtime()->context().done());
  EXPECT_EQ(nlohmann::json::parse(call(*core, "desktopapp.App.Ping").get())["value"], "pong");
  core->runtime()->quit();
  ASSERT_TRUE(waitFor([&] { return ended(); }));
  // beforeClose appears twice because the hook is asked for the window's close and again for the
  // quit. Hiding calls neither closeDialogs nor the shutdown hook.
  EXPECT_EQ(steps_.all(),
            (std::vector<std::string>{"startup", "loadPage", "beforeClose", "hide", "beforeClose",
                                      "closeDialogs", "shutdown (context ended)", "endRun"}));
}

TEST_F(LifecycleTest, closingTheWindowWithoutHideOnCloseQuitsAskingBeforeCloseOnce) {
  auto core = makeCore(false);
  startGate_.open();
  core->start();
  core->lifecycle().requestClose();
  ASSERT_TRUE(waitFor([&] { return ended(); }));
  // Here the close request turns into a quit, yet the hook is asked once, not once for each.
  EXPECT_EQ(steps_.all(), (std::vector<std::string>{"startup", "loadPage", "beforeClose", "closeDialogs",
                                                    "shutdown (context ended)", "endRun"}));
}

TEST_F(LifecycleTest, thePagesQuitOperationEndsTheRun) {
  auto core = makeCore();
  startGate_.open();
  core->start();
  // The page still gets its answer although the operation ends the run.
  EXPECT_EQ(nlohmann::json::parse(call(*core, "runtime.Quit").get()), (nlohmann::json{{"ok", true}}));
  ASSERT_TRUE(waitFor([&] { return ended(); }));
}

TEST_F(LifecycleTest, finishingARunThatDidNotQuitShutsDownWithoutAskingBeforeClose) {
  auto core = makeCore();
  startGate_.open();
  core->start();
  core->finish();
  // Compared without waiting, so finish() must return only after endRun.
  EXPECT_EQ(steps_.all(), (std::vector<std::string>{"startup", "loadPage", "closeDialogs",
                                                    "shutdown (context ended)", "endRun"}));
}

TEST_F(LifecycleTest, aHookThatThrowsIsLoggedAndTheQuitStillEnds) {
  // Builds its own options with no start hook, so neither latch has to be opened.
  Options options;
  options.logger = base::log::Logger(log_);
  options.onBeforeClose = [](const RuntimePtr&) -> bool { throw std::runtime_error("window gone"); };
  ShellCore core(options, std::make_shared<VirtualWindow>(), host_);
  core.start();
  core.runtime()->quit();
  // An exception from the hook counts as consent to close: the run reaches endRun instead of
  // staying open.
  ASSERT_TRUE(waitFor([&] { return ended(); }));
  auto record = log_->find("window shell hook failed");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->text("hook"), "before-close");
  EXPECT_EQ(record->text("exception"), "window gone");
}

}  // namespace
}  // namespace shell
