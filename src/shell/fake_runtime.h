// A Runtime for tests of the code above the shell: it records every event,
// window request, dialog and address it is given, keeps the window's state
// as the requests change it, answers dialogs as told, and ends its context
// when told to (as a quit would).
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/runtime.h"
#include "shell/virtual_window.h"

namespace shell {

class FakeRuntime final : public Runtime {
 public:
  struct Event {
    std::string name;
    std::optional<nlohmann::json> payload;
  };

  FakeRuntime();

  base::Context context() const override { return context_.ctx; }
  void emit(std::string_view event, std::optional<nlohmann::json> payload) override;

  void showApplication() override { window_.showApplication(); }
  void showWindow() override { window_.showWindow(); }
  void hideWindow() override { window_.hideWindow(); }
  void unminimise() override { window_.unminimise(); }
  void maximise() override { window_.maximise(); }
  void setAlwaysOnTop(bool onTop) override { window_.setAlwaysOnTop(onTop); }
  void setSize(Size size) override { window_.setSize(size); }
  void setPosition(Position position) override { window_.setPosition(position); }
  void setFrameTheme(FrameTheme theme) override { window_.setFrameTheme(theme); }
  void setBackgroundColour(Colour colour) override { window_.setBackgroundColour(colour); }
  WindowState windowState() const override { return window_.state(); }

  [[nodiscard]] base::Status messageDialog(MessageType type, std::string title, std::string message) override;
  [[nodiscard]] base::Result<std::string> saveFileDialog(SaveFileDialogOptions options) override;
  [[nodiscard]] base::Result<std::string> folderDialog(FolderDialogOptions options) override;
  [[nodiscard]] base::Status openInBrowser(std::string_view address) override;
  void quit() override;

  // What the test sees and sets.
  std::vector<Event> events() const;
  std::vector<Event> events(std::string_view name) const;
  // Window requests and dialogs in order, in words: "showApplication",
  // "setSize 900x600", "saveFileDialog Export Support Logs", ...
  std::vector<std::string> requests() const;
  std::vector<SaveFileDialogOptions> saveDialogs() const;
  std::vector<FolderDialogOptions> folderDialogs() const;
  std::vector<std::string> openedAddresses() const;
  int quitRequests() const;
  void setWindowState(WindowState state) { window_.setState(state); }
  void setDialogAnswer(base::Result<std::string> answer) { window_.setDialogAnswer(std::move(answer)); }
  void setOpenError(std::optional<base::Error> error);
  // Ends the context, as a quit does.
  void end() { context_.cancel(); }

 private:
  void record(const std::string& request);

  const base::CancelableContext context_;
  mutable std::mutex mu_;
  std::vector<Event> events_;
  std::vector<std::string> requests_;
  std::vector<SaveFileDialogOptions> saveDialogs_;
  std::vector<FolderDialogOptions> folderDialogs_;
  std::vector<std::string> opened_;
  std::optional<base::Error> openError_;
  int quitRequests_ = 0;
  VirtualWindow window_;
};

}  // namespace shell
