/*
 * Builds the parts both shells share and closes the ring between them: page operations need the
 * runtime, which needs the lifecycle, which needs the bridge that holds the operations, so they
 * get an empty slot that is filled last.
 */
#include "shell/shell_core.h"

#include "shell/shell_runtime.h"

namespace shell {

ShellCore::ShellCore(Options& options, std::shared_ptr<WindowBackend> window, LifecycleHost& host)
    : emitter_(Emitter::create()), runtimeSlot_(std::make_shared<std::weak_ptr<Runtime>>()) {
  MethodTable table = qualifiedTable(std::move(options.bound));
  addRuntimeOperations(table, runtimeSlot_);
  bridge_ = std::make_unique<Bridge>(std::move(table), options.maxWorkers, options.logger);
  lifecycle_ = std::make_shared<Lifecycle>(
      Hooks{std::move(options.onStartup), std::move(options.onBeforeClose), std::move(options.onShutdown)},
      options.hideOnClose, *bridge_, host, options.logger);
  runtime_ = std::make_shared<ShellRuntime>(std::move(window), emitter_, lifecycle_, lifecycle_->context());
  *runtimeSlot_ = runtime_;
}

ShellCore::~ShellCore() { finish(); }

}  // namespace shell
