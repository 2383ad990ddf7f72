// What a window shell is run with.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/log/default_logger.h"
#include "base/log/logger.h"
#include "shell/method_table.h"
#include "shell/page_files.h"
#include "shell/runtime.h"
#include "shell/window_types.h"

namespace shell {

// Called once, on a thread of the shell's own (never the interface
// thread), before the page loads; page calls wait until it has returned.
using StartHook = std::function<void(const RuntimePtr& runtime)>;
// Called before the window closes or the application quits; true keeps the
// window open (and abandons a quit).
using BeforeCloseHook = std::function<bool(const RuntimePtr& runtime)>;
// Called once while quitting, after the context has ended and the page
// calls still running have finished; `Run` returns after it.
using ShutdownHook = std::function<void(const RuntimePtr& runtime)>;

struct Options {
  std::string title;
  Size size{1024, 768};
  // No minimum when zero.
  Size minimumSize;
  bool startMaximised = false;
  bool startHidden = false;
  Colour background{255, 255, 255, 255};
  // Served from memory; "index.html" is the page.
  std::shared_ptr<const PageFiles> page;
  std::vector<BoundObject> bound;
  StartHook onStartup;
  BeforeCloseHook onBeforeClose;
  ShutdownHook onShutdown;
  // Closing the window hides it and the application keeps running; only a
  // quit ends it. Otherwise closing the window quits.
  bool hideOnClose = false;
  // Resizing is debounced by the platform where it needs it; the GTK web
  // view follows its window within the same frame and needs none.
  base::Duration resizeDebounce{0};
  // The program's name for the desktop (its window class) and its icon.
  std::string programName;
  std::string iconPng;
  // Where the web view keeps the page's own storage (local storage,
  // caches); when empty nothing outlives the run.
  std::filesystem::path webDataDirectory;
  // Page calls running at the same time; more wait for a free worker.
  size_t maxWorkers = 32;
  base::log::Logger logger = base::log::defaultLogger();
};

}  // namespace shell
