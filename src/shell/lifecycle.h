// The run of a shell from start to quit, the same on every platform: the
// hooks run in order on a thread of their own, so that neither the
// interface thread nor a page call ever waits for a hook's locks.
//
// Start: the start hook, then page calls may run and the page loads.
// Window close: the before-close hook; unless it keeps the window open, the
// window hides (hide-on-close) or the application quits.
// Quit: the before-close hook (true abandons the quit); page calls are
// refused from then on; the context ends; open dialogs close; the calls
// still running finish; the shutdown hook runs; the platform's loop ends.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "base/context.h"
#include "base/log/logger.h"
#include "shell/bridge.h"
#include "shell/options.h"
#include "shell/runtime.h"

namespace shell {

// The platform's side, called on the lifecycle's thread.
class LifecycleHost {
 public:
  virtual ~LifecycleHost() = default;
  // The start hook has returned.
  virtual void loadPage() = 0;
  // A window close went on under hide-on-close.
  virtual void hideForClose() = 0;
  // Quitting: open dialogs answer as cancelled, new ones at once.
  virtual void closeDialogs() = 0;
  // The last step of a quit: the platform's loop ends.
  virtual void endRun() = 0;
};

struct Hooks {
  StartHook onStartup;
  BeforeCloseHook onBeforeClose;
  ShutdownHook onShutdown;
};

class Lifecycle {
 public:
  Lifecycle(Hooks hooks, bool hideOnClose, Bridge& bridge, LifecycleHost& host, base::log::Logger logger);
  ~Lifecycle();
  Lifecycle(const Lifecycle&) = delete;
  Lifecycle& operator=(const Lifecycle&) = delete;

  base::Context context() const { return context_.ctx; }

  // Starts the thread, which runs the start hook with `runtime`.
  void start(RuntimePtr runtime);
  // From any thread, at any time; ignored once the run is ending.
  void requestClose();
  void requestQuit();

  // After the platform's loop ended: when no quit has completed (the loop
  // ended on its own), quits without asking the before-close hook; then
  // joins the thread and lets go of the runtime. Later requests do nothing.
  void finish();

 private:
  enum class Job { start, close, quit, finalQuit };

  void post(Job job);
  void loop();
  void runStart();
  void runClose();
  // False when the before-close hook kept the window open.
  bool runQuit(bool askBeforeClose);
  bool beforeClose();

  const Hooks hooks_;
  const bool hideOnClose_;
  Bridge& bridge_;
  LifecycleHost& host_;
  const base::log::Logger logger_;
  const base::CancelableContext context_;

  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool accepting_ = true;
  std::thread thread_;

  // Touched by the lifecycle's thread only.
  RuntimePtr runtime_;
  bool started_ = false;
};

}  // namespace shell
