// A window that exists only as its state: the loopback shell's window, and
// the fake runtime's. Changes apply at once; dialogs answer with what they
// were told to (cancelled unless told otherwise) and message dialogs are
// closed as soon as they open. Every request is reported to the observer.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "shell/window_backend.h"

namespace shell {

class VirtualWindow final : public WindowBackend {
 public:
  // Told of every request, in words ("setSize 900x600"), with no lock held.
  using Observer = std::function<void(const std::string& request)>;

  explicit VirtualWindow(WindowState initial = {}, Observer observer = nullptr);

  void showApplication() override;
  void showWindow() override;
  void hideWindow() override;
  void unminimise() override;
  void maximise() override;
  void setAlwaysOnTop(bool onTop) override;
  void setSize(Size size) override;
  void setPosition(Position position) override;
  void setFrameTheme(FrameTheme theme) override;
  void setBackgroundColour(Colour colour) override;
  WindowState state() const override;

  [[nodiscard]] base::Status messageDialog(MessageType type, std::string title, std::string message) override;
  [[nodiscard]] base::Result<std::string> saveFileDialog(SaveFileDialogOptions options) override;
  [[nodiscard]] base::Result<std::string> folderDialog(FolderDialogOptions options) override;
  void closeDialogs() override;

  // What the following file and folder dialogs answer.
  void setDialogAnswer(base::Result<std::string> answer);
  // As the desktop would change it (a user minimising the window).
  void setState(WindowState state);

 private:
  void change(const std::string& request, const std::function<void(WindowState&)>& apply);
  base::Result<std::string> dialog(const std::string& request);

  const Observer observer_;
  mutable std::mutex mu_;
  WindowState state_;
  base::Result<std::string> answer_{std::string()};
  bool dialogsClosed_ = false;
};

}  // namespace shell
