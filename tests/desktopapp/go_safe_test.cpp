/*
 * Runs throwing and quiet tasks through goSafe and runGuarded and checks what they leave in an
 * in-memory log and on a fake crash service. SetUp writes the config and then configures logging
 * with the reporting object, so a single throw reaches both places. Threads are joined before the
 * log is read, and reporting is flushed before the service's events are examined.
 */
#include "desktopapp/go_safe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "base/log/log_test_support.h"
#include "desktop_test_support.h"
#include "desktopapp/configure_logging.h"
#include "fakes/crash_service_fake.h"
#include "support/wait_for.h"

namespace desktopapp::testing {

// Outside any anonymous namespace, so the stack can name it.
[[gnu::noinline]] void failDeepInsideTheTask(int depth) {
  // A call with 3 goes through 2 and 1 and throws at 0, so four frames of this function are on the
  // stack at the throw.
  if (depth == 0) throw std::runtime_error("channel row vanished");
  failDeepInsideTheTask(depth - 1);
  asm volatile("");  // keeps the recursion from becoming a loop
}

namespace {

using namespace std::chrono_literals;

class GoSafeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.put("config.json", R"({"hostId": "host-1", "sentryReporting": true})");
    ConfigureLogging(logFile_, base::log::Level::debug, "1.4.0", reporting_);
  }
  // The default logger outlives the fixture, so an empty one takes its place and later tests don't
  // write into this test's log.
  void TearDown() override { base::log::setDefaultLogger(base::log::Logger()); }

  DesktopEnvironment env_;
  // Declared before reporting_, whose initializer asks it for the dsn. Members are destroyed in
  // reverse order, so the service also outlives the reporting that sends to it.
  fakes::CrashServiceFake service_;
  CrashReporting reporting_{CrashReportingOptions{.dsn = service_.dsn()}};
  std::shared_ptr<base::log::testing::MemoryWriter> logFile_ =
      std::make_shared<base::log::testing::MemoryWriter>();
};

TEST_F(GoSafeTest, exceptionInATaskIsLoggedWithItsThrowSiteReportedAsFatalAndEndsOnlyThatTask) {
  std::atomic<bool> otherFinished = false;
  std::jthread failing = goSafe(
      "remote_channel_refresh_loop", [] { failDeepInsideTheTask(3); }, reporting_);
  // An exception leaving a thread's function would end the whole process, so this task finishing
  // and the joins returning show that the throw was caught inside the first thread.
  std::jthread other = goSafe(
      "schedule_monitor", [&] { otherFinished = true; }, reporting_);
  failing.join();
  other.join();
  EXPECT_TRUE(otherFinished);
  ASSERT_TRUE(reporting_.flush(5s));

  std::string text = logFile_->text();
  EXPECT_NE(text.find("level=ERROR"), std::string::npos) << text;
  EXPECT_NE(text.find("msg=\"background task panicked\" task=remote_channel_refresh_loop"), std::string::npos)
      << text;
  EXPECT_NE(text.find("panic=\"std::runtime_error: channel row vanished\""), std::string::npos) << text;
  // The name is searched from this position on, so a match earlier in the log cannot pass for a
  // stack frame.
  size_t stack = text.find("stack=");
  ASSERT_NE(stack, std::string::npos);
  EXPECT_NE(text.find("failDeepInsideTheTask", stack), std::string::npos)
      << "the stack is the throw's: " << text;

  ASSERT_TRUE(testing_support::waitFor([&] { return !service_.events().empty(); }));
  auto events = service_.events();
  ASSERT_EQ(events.size(), 2u) << "the fatal report and the error record's own";
  // One throw gives two events, and their order is not assumed: the fatal one is picked by its
  // level.
  auto fatal =
      std::find_if(events.begin(), events.end(), [](const auto& e) { return e["level"] == "fatal"; });
  ASSERT_NE(fatal, events.end());
  EXPECT_EQ((*fatal)["tags"]["task"], "remote_channel_refresh_loop");
  EXPECT_EQ((*fatal)["extra"]["panic"], "std::runtime_error: channel row vanished");
  EXPECT_NE((*fatal)["extra"]["stack"].get<std::string>().find("failDeepInsideTheTask"), std::string::npos);
}

TEST_F(GoSafeTest, anythingThrownIsCaughtAndATaskThatEndsNormallyLeavesNoTrace) {
  // There is no thread to join here, so the log can be read as soon as the call returns. An int
  // carries no message, so the panic text is the bare type name, without the colon and text a
  // std::exception gets.
  runGuarded(
      "desktop_notification_send", [] { throw 42; }, kTaskPanicMessage, reporting_);
  EXPECT_NE(logFile_->text().find("panic=int"), std::string::npos) << logFile_->text();

  // The first half has already logged a panic. A new writer starts empty, and logging must be
  // configured again because the logger still writes to the old one.
  logFile_ = std::make_shared<base::log::testing::MemoryWriter>();
  ConfigureLogging(logFile_, base::log::Level::debug, "1.4.0", reporting_);
  std::jthread quiet = goSafe(
      "app_update_loop", [] {}, reporting_);
  quiet.join();
  EXPECT_EQ(logFile_->text().find("panicked"), std::string::npos);
}

TEST_F(GoSafeTest, taskWithAGuardOfItsOwnUsesItsOwnMessage) {
  runGuarded(
      "connectivity_monitor", [] { throw std::logic_error("bad state"); }, "connectivity monitor panicked",
      reporting_);
  EXPECT_NE(logFile_->text().find("msg=\"connectivity monitor panicked\" task=connectivity_monitor"),
            std::string::npos);
}

}  // namespace
}  // namespace desktopapp::testing
