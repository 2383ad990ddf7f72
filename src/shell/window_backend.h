// What a platform does for the shell's runtime: the window and its
// dialogs. Callable from any thread, also after the run ended (then
// changes are dropped and dialogs fail).
#pragma once

#include <string>

#include "base/error.h"
#include "shell/dialog_types.h"
#include "shell/window_types.h"

namespace shell {

inline const base::Error ErrShellEnded{"the window shell has ended"};

class WindowBackend {
 public:
  virtual ~WindowBackend() = default;

  virtual void showApplication() = 0;
  virtual void showWindow() = 0;
  virtual void hideWindow() = 0;
  virtual void unminimise() = 0;
  virtual void maximise() = 0;
  virtual void setAlwaysOnTop(bool onTop) = 0;
  virtual void setSize(Size size) = 0;
  virtual void setPosition(Position position) = 0;
  virtual void setFrameTheme(FrameTheme theme) = 0;
  virtual void setBackgroundColour(Colour colour) = 0;
  virtual WindowState state() const = 0;

  [[nodiscard]] virtual base::Status messageDialog(MessageType type, std::string title,
                                                   std::string message) = 0;
  [[nodiscard]] virtual base::Result<std::string> saveFileDialog(SaveFileDialogOptions options) = 0;
  [[nodiscard]] virtual base::Result<std::string> folderDialog(FolderDialogOptions options) = 0;
  // Dialogs still open answer as cancelled; later ones do so at once.
  virtual void closeDialogs() = 0;
};

}  // namespace shell
