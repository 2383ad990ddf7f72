// What both shells are made of besides their platform: the emitter, the
// bridge with its workers, the lifecycle and the runtime, built in that
// order and torn down in the reverse one.
#pragma once

#include <memory>

#include "shell/bridge.h"
#include "shell/emitter.h"
#include "shell/lifecycle.h"
#include "shell/options.h"
#include "shell/runtime.h"
#include "shell/window_backend.h"

namespace shell {

class ShellCore {
 public:
  // Takes the bound objects and the hooks out of `options`.
  ShellCore(Options& options, std::shared_ptr<WindowBackend> window, LifecycleHost& host);
  // Finishes, as `finish` does.
  ~ShellCore();
  ShellCore(const ShellCore&) = delete;
  ShellCore& operator=(const ShellCore&) = delete;

  Bridge& bridge() { return *bridge_; }
  const std::shared_ptr<Emitter>& emitter() const { return emitter_; }
  Lifecycle& lifecycle() { return *lifecycle_; }
  const RuntimePtr& runtime() const { return runtime_; }

  // Runs the start hook on the lifecycle's thread.
  void start() { lifecycle_->start(runtime_); }
  // After the platform's loop ended; see Lifecycle::finish.
  void finish() { lifecycle_->finish(); }

 private:
  std::shared_ptr<Emitter> emitter_;
  std::shared_ptr<std::weak_ptr<Runtime>> runtimeSlot_;
  std::unique_ptr<Bridge> bridge_;
  std::shared_ptr<Lifecycle> lifecycle_;
  RuntimePtr runtime_;
};

}  // namespace shell
