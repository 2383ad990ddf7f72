/*
 * Runs the real GTK shell with a WebKit page and checks it from outside, through xwininfo and an
 * X11 client, as well as through its own runtime. GTK's loop takes the test's thread, so runWith
 * starts a driver thread from the startup hook; the driver acts on the window, stores what it saw
 * in locals of the test and then quits the run. Assertions on those locals come after runWith has
 * joined the driver, so they need no lock. A driver that returns early still ends the run, and the
 * unset values then fail the assertions.
 */
#include "shell/gtk/gtk_shell.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "base/proc/run.h"
#include "shell/desktop_opener.h"
#include "shell/fake_xdg_open.h"
#include "shell/test_page.h"
#include "shell/x11_client.h"
#include "support/wait_for.h"

namespace shell::gtk {
namespace {

using testing_support::waitFor;
using namespace std::chrono_literals;

// What xwininfo says of the window with this title, or "" when it finds none.
std::string xwininfo(const std::string& title) {
  // A missing program and a failed run both give the empty string, so callers can poll this until
  // the window appears.
  auto program = findInPath("xwininfo");
  if (!program) return {};
  proc::Options options;
  options.program = *program;
  options.args = {"-name", title, "-stats", "-size"};
  auto output = proc::run(base::Context::background(), std::move(options));
  return output.status ? output.standardOutput : std::string();
}

class GtkShellTest : public ::testing::Test {
 protected:
  // Runs the shell here, on the interface thread, and `driver` on a thread
  // of its own once the start hook has run; the run ends when the driver
  // has returned and quit.
  base::Status runWith(Options options, std::function<void(const RuntimePtr&)> driver) {
    // The test's own hook is taken out first, because the assignment below replaces it. It still
    // runs, ahead of the driver.
    StartHook start = std::move(options.onStartup);
    options.onStartup = [this, start, driver](const RuntimePtr& runtime) {
      if (start) start(runtime);
      driver_ = std::thread([driver, runtime] {
        driver(runtime);
        // Reached on early returns of the driver too; without it the interface loop would go on
        // and run() would not come back.
        runtime->quit();
      });
    };
    base::Status status = run(std::move(options));
    // When the run fails before the startup hook, no thread was started and there is nothing to
    // join. Otherwise the join is required: destroying a joinable std::thread terminates the
    // process.
    if (driver_.joinable()) driver_.join();
    return status;
  }

  std::thread driver_;
};

TEST_F(GtkShellTest, thePageCallsOperationsGetsEventsAndCannotNavigateAway) {
  testing::FakeXdgOpen xdgOpen;
  testing::TestPage testPage;
  Options options;
  options.title = "shell page test";
  options.page = testing::testPageFiles();
  ASSERT_TRUE(options.page);
  options.bound.push_back(testPage.object());
  // The page object can be bound before the run but needs the runtime to work with, which exists
  // from this hook on.
  options.onStartup = [&](const RuntimePtr& runtime) { testPage.attach(runtime); };

  std::optional<nlohmann::json> report;
  bool stillThere = false;
  auto status = runWith(std::move(options), [&](const RuntimePtr& runtime) {
    report = testPage.waitForReport(30s);
    if (!report) return;
    // The log gets its first line once a navigation has been handed to the browser. The event is
    // sent after that, so an answer to it proves that the page survived the refusal.
    if (!waitFor([&] { return !xdgOpen.opened().empty(); }, 10s)) return;
    runtime->emit("test:still-there");
    stillThere = testPage.waitForStillThere(10s);
  });
  ASSERT_TRUE(status) << status.error().text();
  ASSERT_TRUE(report) << "the page never reported";
  // The page's own account of its calls: a result, two kinds of error text, the event payloads it
  // received, whether calls overlapped, and the transport used.
  EXPECT_EQ(*report, (nlohmann::json{{"add", 5},
                                     {"fail", "duration must be between 1 and 1440 minutes"},
                                     {"unknown", "unknown operation: test.Page.Missing"},
                                     {"pings", {{{"n", 1}}, 0, 0}},
                                     {"parallel", true},
                                     {"transport", "webkit"}}));
  // WebKit itself already refuses port 1, so only the second address gets to
  // our navigation policy, which opens it in the browser instead.
  auto opened = xdgOpen.opened();
  EXPECT_NE(std::find(opened.begin(), opened.end(), "http://127.0.0.1:2/"), opened.end());
  EXPECT_TRUE(stillThere) << "the page did not stay after the refused navigation";
}

TEST_F(GtkShellTest, theWindowHasItsTitleSizeAndMinimumHidesOnCloseAndComesBackWhenShown) {
  // The process id keeps this title apart from windows of other test runs on the same display, as
  // windows are looked up by title.
  const std::string title = "Zentri Sync shell test " + std::to_string(::getpid());
  std::mutex mu;
  std::vector<std::string> steps;
  // Locked because the hooks are called by the shell and the test does not rely on which thread
  // that is.
  auto step = [&](std::string s) {
    std::lock_guard lock(mu);
    steps.push_back(std::move(s));
  };
  Options options;
  options.title = title;
  options.size = {1200, 800};
  options.minimumSize = {900, 600};
  options.hideOnClose = true;
  options.page = testing::blankPageFiles();
  options.onStartup = [&](const RuntimePtr&) { step("startup"); };
  options.onBeforeClose = [&](const RuntimePtr&) {
    step("beforeClose");
    // false lets the closing go ahead. With hideOnClose that means hiding the window for a close
    // request and ending the run for quit().
    return false;
  };
  options.onShutdown = [&](const RuntimePtr&) { step("shutdown"); };

  std::string shown, afterClose, changedInfo;
  bool hiddenButRunning = false;
  WindowState changed;
  auto status = runWith(std::move(options), [&](const RuntimePtr& runtime) {
    if (!waitFor([&] { return xwininfo(title).find("Map State: IsViewable") != std::string::npos; }, 10s))
      return;
    shown = xwininfo(title);
    testing::X11Client x11;
    auto window = x11.findWindow(title);
    if (!window) return;
    x11.requestClose(*window);
    // Waits for both views, the X server's and the runtime's, since they need not change at the
    // same moment.
    if (!waitFor([&] { return !x11.isMapped(*window) && !runtime->windowState().visible; }, 10s)) return;
    // A context that is not done shows that the close request only hid the window and did not end
    // the run.
    hiddenButRunning = !runtime->context().done();
    afterClose = xwininfo(title);

    // Back from the notification area, then moved and resized.
    runtime->showApplication();
    if (!waitFor([&] { return x11.isMapped(*window) && runtime->windowState().visible; }, 10s)) return;
    runtime->setSize({1000, 700});
    runtime->setPosition({40, 30});
    // The window manager applies size and position later, so they are polled. The result is not
    // looked at here: after a timeout the comparisons at the end fail and show the values reached.
    waitFor(
        [&] {
          return runtime->size() == Size{1000, 700} && runtime->position() == Position{40, 30};
        },
        10s);
    changed = runtime->windowState();
    changedInfo = xwininfo(title);
  });
  ASSERT_TRUE(status) << status.error().text();
  EXPECT_NE(shown.find("Width: 1200\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Height: 800\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Program supplied minimum size: 900 by 600"), std::string::npos) << shown;
  EXPECT_TRUE(hiddenButRunning);
  EXPECT_NE(afterClose.find("Map State: IsUnMapped"), std::string::npos) << afterClose;
  EXPECT_TRUE(changed.visible);
  EXPECT_EQ(changed.size, (Size{1000, 700}));
  EXPECT_EQ(changed.position, (Position{40, 30}));
  EXPECT_NE(changedInfo.find("Width: 1000\n"), std::string::npos) << changedInfo;
  EXPECT_NE(changedInfo.find("Absolute upper-left X:  40\n"), std::string::npos) << changedInfo;
  // beforeClose appears twice: once for the close request that hid the window, once for the quit
  // at the end.
  EXPECT_EQ(steps, (std::vector<std::string>{"startup", "beforeClose", "beforeClose", "shutdown"}));
}

TEST_F(GtkShellTest, dialogsAnswerTheChosenPathOrNothingWhenClosedOrWhenTheRunEnds) {
  testing_support::TempDir folder;
  Options options;
  options.title = "shell dialog test";
  options.page = testing::blankPageFiles();

  // "unset" differs from the empty string that a closed dialog answers, so a step that was never
  // reached cannot pass for one.
  base::Result<std::string> saved{std::string()}, closedFolder{std::string("unset")},
      folderAtQuit{std::string("unset")};
  base::Status message = base::fail("unset");
  // Lives outside the driver on purpose. The destructor of a std::async future waits for its task,
  // so inside the driver it would wait for an open dialog before quit() could close it.
  std::future<base::Result<std::string>> pending;
  auto status = runWith(std::move(options), [&](const RuntimePtr& runtime) {
    testing::X11Client x11;
    // Waits until the dialog with this title is mapped, then lets `act` deal with its window.
    // Gives false when it does not appear within 10 seconds.
    auto answerWith = [&](const std::string& title, auto act) {
      std::optional<unsigned long> window;
      if (!waitFor([&] { return (window = x11.findWindow(title)) && x11.isMapped(*window); }, 10s))
        return false;
      act(*window);
      return true;
    };

    // The dialog call blocks until it is answered, so it runs on a thread of its own while the
    // driver plays the user.
    auto save = std::async(std::launch::async, [&] {
      return runtime->saveFileDialog({.title = "Export Support Logs",
                                      .defaultDirectory = folder.path().string(),
                                      .defaultFilename = "bundle.zip",
                                      .filters = {{"Zip Archive (*.zip)", "*.zip"}}});
    });
    // Return accepts the suggested folder and name, which makes the answer the default directory
    // joined with bundle.zip.
    if (!answerWith("Export Support Logs", [&](unsigned long w) { x11.pressReturnIn(w); })) return;
    saved = save.get();

    auto chosen = std::async(std::launch::async, [&] {
      return runtime->folderDialog({"Select Directory", ""});
    });
    if (!answerWith("Select Directory", [&](unsigned long w) { x11.requestClose(w); })) return;
    closedFolder = chosen.get();

    auto note = std::async(std::launch::async, [&] {
      return runtime->messageDialog(MessageType::info, "A note", "Sync finished.");
    });
    if (!answerWith("A note", [&](unsigned long w) { x11.requestClose(w); })) return;
    message = note.get();

    // Left open: quitting must answer it.
    pending = std::async(std::launch::async, [&] { return runtime->folderDialog({"Still open", ""}); });
    // Does nothing to the window, but waits until it is up, so that quit() meets a dialog that is
    // really open.
    answerWith("Still open", [](unsigned long) {});
  });
  ASSERT_TRUE(status) << status.error().text();
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_EQ(*saved, (folder.path() / "bundle.zip").string());
  // Closing is not an error: the result is a success with an empty path, and "failed" would appear
  // only for an error.
  EXPECT_EQ(closedFolder.value_or("failed"), "");
  EXPECT_TRUE(message);
  ASSERT_TRUE(pending.valid());
  EXPECT_EQ(pending.get().value_or("failed"), "");
}

TEST_F(GtkShellTest, aHiddenWindowsPageRunsAndWhatItStoresOutlivesTheRun) {
  testing_support::TempDir data;
  // Both runs show the same page. It reads the stored value before it writes "history", so each
  // run reports what the one before left.
  auto page = std::make_shared<PageFiles>();
  page->add("index.html",
            "<!doctype html><html><head><script>"
            "var before = localStorage.getItem('zentrisync:tab');"
            "localStorage.setItem('zentrisync:tab', 'history');"
            "window.zentrisync.bound.test.Store.Seen(before);"
            "</script></head></html>");
  std::vector<std::string> seen;
  for (int run = 0; run < 2; ++run) {
    // Shared with the bound method, which the shell holds and may call from another thread. Each
    // run needs its own, as a promise can be set just once.
    auto answer = std::make_shared<std::promise<std::string>>();
    Options options;
    options.page = page;
    // The same folder in both runs, which is what carries localStorage from the first to the
    // second.
    options.webDataDirectory = data.path();
    options.startHidden = true;
    MethodTable store;
    // In the first run getItem finds nothing and the page passes null, which is expected here as
    // an empty string and recorded as "(none)".
    store.addTyped("Seen",
                   [answer](std::string value) { answer->set_value(value.empty() ? "(none)" : value); });
    options.bound.push_back(BoundObject{"test", "Store", std::move(store)});
    // Starts as true so that the check below fails if the driver never gets to read the state.
    bool shown = true;
    auto status = runWith(std::move(options), [&](const RuntimePtr& runtime) {
      auto value = answer->get_future();
      if (value.wait_for(20s) == std::future_status::ready) seen.push_back(value.get());
      shown = runtime->windowState().visible;
    });
    EXPECT_FALSE(shown) << "the window showed although it was to start hidden";
    ASSERT_TRUE(status) << status.error().text();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"(none)", "history"}));
}

TEST_F(GtkShellTest, withoutADisplayTheRunFails) {
  // GTK keeps the display it opened for the life of the process.
  if (gdk_display_get_default()) GTEST_SKIP() << "an earlier test of this process opened a display";
  // Both variables are cleared, since GTK could otherwise reach a display through either X11 or
  // Wayland.
  platform::testing::EnvOverride display("DISPLAY", nullptr);
  platform::testing::EnvOverride wayland("WAYLAND_DISPLAY", nullptr);
  Options options;
  options.page = testing::blankPageFiles();
  bool started = false;
  options.onStartup = [&](const RuntimePtr&) { started = true; };
  // Calls run() directly: no driver is needed, as the startup hook must not be reached.
  auto status = run(std::move(options));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "cannot open a display: DISPLAY is not set");
  EXPECT_FALSE(started);
}

}  // namespace
}  // namespace shell::gtk
