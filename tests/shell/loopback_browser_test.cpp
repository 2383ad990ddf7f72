/*
 * Drives a real Chromium, through a Node script, against the loopback shell and compares what the
 * page reports back. The shell runs on its own thread and passes its entry address and its runtime
 * to the test through promises. After the script ends, the test collects the report, quits the
 * shell and joins the thread before it judges the outcome.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/proc/run.h"
#include "peers/tus_server_process.h"
#include "shell/desktop_opener.h"
#include "shell/loopback/loopback_shell.h"
#include "shell/test_page.h"

namespace shell::loopback {
namespace {

using namespace std::chrono_literals;

// Debian's Chromium, or the one $ZS_CHROMIUM names.
base::Result<std::filesystem::path> chromiumPath() {
  // An empty variable counts as unset, and the search falls back to the path.
  if (const char* named = std::getenv("ZS_CHROMIUM"); named && *named) return std::filesystem::path(named);
  return findInPath("chromium");
}

TEST(LoopbackBrowserTest, chromiumRunsTheTestPageThroughTheLoopbackShellAndIsRefusedWithoutTheSecret) {
  // The needed tools are asserted before the shell thread starts. An early return later on would
  // destroy a joinable thread, which terminates the program.
  auto node = peers::findNode();
  ASSERT_TRUE(node) << node.error().text();
  auto chromium = chromiumPath();
  ASSERT_TRUE(chromium) << chromium.error().text() << " (scripts/install-deps.sh installs it)";
  ASSERT_TRUE(std::filesystem::exists(peers::peersDir() / "node_modules" / "playwright-core"))
      << "run scripts/test-peers.sh";

  testing::TestPage testPage;
  std::promise<RuntimePtr> started;
  Options options;
  options.page = testing::testPageFiles();
  ASSERT_TRUE(options.page);
  options.bound.push_back(testPage.object());
  options.onStartup = [&](const RuntimePtr& runtime) {
    // Attached before the promise is fulfilled, so the page object has its runtime by the time the
    // test goes on.
    testPage.attach(runtime);
    started.set_value(runtime);
  };

  std::promise<std::string> listening;
  base::Status status;
  std::thread shell([&] {
    status = run(std::move(options),
                 LoopbackOptions{0, [&](const std::string& address) { listening.set_value(address); }});
  });
  const std::string entry = listening.get_future().get();
  RuntimePtr runtime = started.get_future().get();

  proc::Options browser;
  browser.program = *node;
  browser.args = {(peers::peersDir() / "chromium_page.mjs").string(), chromium->string(), entry,
                  entry.substr(0, entry.find('?'))};
  browser.workingDir = peers::peersDir();
  // Bounds the whole browser run, so a hanging page cannot hang the test.
  auto deadline = base::withTimeout(base::Context::background(), 90s);
  proc::RunOutput driven = proc::run(deadline.ctx, std::move(browser));
  auto report = testPage.waitForReport(1s);
  // Quit and join come before the assertions: a failed one must not leave the thread running, and
  // status is written by that thread.
  runtime->quit();
  shell.join();

  EXPECT_TRUE(driven.status) << driven.standardOutput << driven.standardError;
  ASSERT_TRUE(status) << status.error().text();
  ASSERT_TRUE(report) << "the page never reported: " << driven.standardOutput << driven.standardError;
  // Error texts must arrive word for word. The first entry of pings has the shape of the payload
  // that EmitPing sends for n = 1.
  EXPECT_EQ(*report, (nlohmann::json{{"add", 5},
                                     {"fail", "duration must be between 1 and 1440 minutes"},
                                     {"unknown", "unknown operation: test.Page.Missing"},
                                     {"pings", {{{"n", 1}}, 0, 0}},
                                     {"parallel", true},
                                     {"transport", "http"}}));
}

}  // namespace
}  // namespace shell::loopback
