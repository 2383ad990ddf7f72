// The Runtime both shells hand to the program: window and dialogs through
// the platform's backend, events through the emitter, quit through the
// lifecycle. It outlives the run; the lifecycle is then gone and quitting
// does nothing.
#pragma once

#include <memory>

#include "shell/emitter.h"
#include "shell/lifecycle.h"
#include "shell/runtime.h"
#include "shell/window_backend.h"

namespace shell {

class ShellRuntime final : public Runtime {
 public:
  ShellRuntime(std::shared_ptr<WindowBackend> window, std::shared_ptr<Emitter> emitter,
               std::weak_ptr<Lifecycle> lifecycle, base::Context context);

  base::Context context() const override { return context_; }
  void emit(std::string_view event, std::optional<nlohmann::json> payload) override;

  void showApplication() override { window_->showApplication(); }
  void showWindow() override { window_->showWindow(); }
  void hideWindow() override { window_->hideWindow(); }
  void unminimise() override { window_->unminimise(); }
  void maximise() override { window_->maximise(); }
  void setAlwaysOnTop(bool onTop) override { window_->setAlwaysOnTop(onTop); }
  void setSize(Size size) override { window_->setSize(size); }
  void setPosition(Position position) override { window_->setPosition(position); }
  void setFrameTheme(FrameTheme theme) override { window_->setFrameTheme(theme); }
  void setBackgroundColour(Colour colour) override { window_->setBackgroundColour(colour); }
  WindowState windowState() const override { return window_->state(); }

  [[nodiscard]] base::Status messageDialog(MessageType type, std::string title, std::string message) override;
  [[nodiscard]] base::Result<std::string> saveFileDialog(SaveFileDialogOptions options) override;
  [[nodiscard]] base::Result<std::string> folderDialog(FolderDialogOptions options) override;
  [[nodiscard]] base::Status openInBrowser(std::string_view address) override;
  void quit() override;

 private:
  const std::shared_ptr<WindowBackend> window_;
  const std::shared_ptr<Emitter> emitter_;
  const std::weak_ptr<Lifecycle> lifecycle_;
  const base::Context context_;
};

// The page's own calls to the shell (quit, frame theme, background colour),
// added to `table` under their "runtime." names. `runtime` is filled in
// before the first call can run.
void addRuntimeOperations(MethodTable& table, std::shared_ptr<std::weak_ptr<Runtime>> runtime);

}  // namespace shell
