/*
 * Provides the pages and the bound object which shell tests use to see a page and its bridge at
 * work. The page calls the object's handlers, and the test waits on the same object for the
 * outcome. One mutex guards the runtime, the report and the flag, and one condition variable
 * announces changes to the last two. The runtime has to be attached before the page asks for
 * events.
 */
#include "shell/test_page.h"

namespace shell::testing {

std::shared_ptr<const PageFiles> testPageFiles() {
  // The folder is fixed at build time. Failure to read it gives null, which the caller must check.
  auto files = PageFiles::fromFolder(ZS_SHELL_TEST_PAGE_DIR);
  if (!files) return nullptr;
  return std::make_shared<const PageFiles>(std::move(*files));
}

std::shared_ptr<const PageFiles> blankPageFiles() {
  auto files = std::make_shared<PageFiles>();
  files->add("index.html", "<!doctype html><html><head></head><body>blank</body></html>");
  return files;
}

// Two lists of facts meet here: the handlers capture this object, so it must outlive every shell
// they are bound to.
BoundObject TestPage::object() {
  MethodTable methods;
  methods.addTyped("Add", [](int a, int b) { return a + b; });
  methods.addTyped("Fail",
                   [] { return base::Status(base::fail("duration must be between 1 and 1440 minutes")); });
  methods.addTyped("Echo", [](nlohmann::json value) { return value; });
  methods.addTyped("EmitPing", [this](int n) {
    // Takes a copy under the lock and emits without holding it, so emitting cannot block the other
    // handlers.
    RuntimePtr live = runtime();
    if (!live) return base::Status(base::fail("no runtime"));
    // Sends an object, then no payload, then a bare number, which covers three forms of an event.
    // For n = 1 the first carries {"n": 1}.
    live->emit("test:ping", nlohmann::json{{"n", n}});
    live->emit("test:bare");
    live->emit("test:fence", n);
    return base::ok();
  });
  methods.addTyped("Report", [this](nlohmann::json results) {
    {
      std::lock_guard lock(mu_);
      // A later report replaces an earlier one.
      report_ = std::move(results);
    }
    // Wakes all waiters, since both wait functions share this variable and each checks its own
    // condition.
    changed_.notify_all();
  });
  methods.addTyped("StillThere", [this] {
    {
      std::lock_guard lock(mu_);
      stillThere_ = true;
    }
    changed_.notify_all();
  });
  return BoundObject{"test", "Page", std::move(methods)};
}

void TestPage::attach(RuntimePtr runtime) {
  std::lock_guard lock(mu_);
  runtime_ = std::move(runtime);
}

RuntimePtr TestPage::runtime() {
  std::lock_guard lock(mu_);
  return runtime_;
}

// Returns at once if a report is already there. After a timeout the result is empty.
std::optional<nlohmann::json> TestPage::waitForReport(std::chrono::seconds timeout) {
  std::unique_lock lock(mu_);
  changed_.wait_for(lock, timeout, [this] { return report_.has_value(); });
  return report_;
}

// The flag is never reset, so a signal that came before the wait still counts. False means the
// time ran out.
bool TestPage::waitForStillThere(std::chrono::seconds timeout) {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, timeout, [this] { return stillThere_; });
}

}  // namespace shell::testing
