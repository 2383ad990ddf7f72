// The test page (tests/shell/page) and the object it calls, "test.Page":
// Add, Fail, Echo, EmitPing (the events "test:ping" with {"n": n}, a bare
// "test:bare", then "test:fence" with n), Report (what the page saw) and
// StillThere (the page answers "test:still-there").
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "shell/method_table.h"
#include "shell/page_files.h"
#include "shell/runtime.h"

namespace shell::testing {

std::shared_ptr<const PageFiles> testPageFiles();

// A page of one line with no script, for tests of the window alone.
std::shared_ptr<const PageFiles> blankPageFiles();

class TestPage {
 public:
  // The object to bind; it refers to this test page, which must outlive the run.
  BoundObject object();
  // The runtime the events go out through; from the start hook.
  void attach(RuntimePtr runtime);

  // What the page reported, once it has.
  std::optional<nlohmann::json> waitForReport(std::chrono::seconds timeout);
  bool waitForStillThere(std::chrono::seconds timeout);

 private:
  RuntimePtr runtime();

  std::mutex mu_;
  std::condition_variable changed_;
  RuntimePtr runtime_;
  std::optional<nlohmann::json> report_;
  bool stillThere_ = false;
};

}  // namespace shell::testing
