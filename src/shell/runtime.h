// The shell context: the handle the window shell gives the start hook, and
// through which the program reaches the window, the page and the dialogs.
//
// Every operation may be called from any thread. Window changes and events
// are handed to the interface thread and return at once; window queries
// answer from the state the interface thread last saw; only the dialogs
// wait, for the user, and they must not be called while holding a lock the
// shell's hooks take. The handle stays valid after the shell has ended:
// from then on its context is done, changes and events are dropped and
// dialogs fail.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "shell/dialog_types.h"
#include "shell/window_types.h"

namespace shell {

class Runtime {
 public:
  virtual ~Runtime() = default;

  // Ends as soon as the application is quitting: before the shutdown hook
  // runs, so that the hook can join the tasks that end with it.
  virtual base::Context context() const = 0;

  // Delivers the event to every page listener of that name; with no
  // payload the listeners are called without an argument. Events for which
  // no page listens, or that come before the page has loaded, are dropped.
  virtual void emit(std::string_view event, std::optional<nlohmann::json> payload = std::nullopt) = 0;

  // Brings the application to the front (shows, raises and focuses the
  // window); `showWindow` only makes the window visible.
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

  virtual WindowState windowState() const = 0;
  bool isMinimised() const { return windowState().minimised; }
  bool isMaximised() const { return windowState().maximised; }
  Size size() const { return windowState().size; }
  Position position() const { return windowState().position; }

  // Waits until the user closed the dialog.
  [[nodiscard]] virtual base::Status messageDialog(MessageType type, std::string title,
                                                   std::string message) = 0;
  // The chosen path, or empty when the user cancelled.
  [[nodiscard]] virtual base::Result<std::string> saveFileDialog(SaveFileDialogOptions options) = 0;
  [[nodiscard]] virtual base::Result<std::string> folderDialog(FolderDialogOptions options) = 0;

  // Hands an http, https or file address to the desktop's default handler
  // (the browser, the file manager) without waiting for it.
  [[nodiscard]] virtual base::Status openInBrowser(std::string_view address) = 0;

  // Ends the run: the before-close hook may keep the window open (quit is
  // then abandoned); otherwise the context ends, page calls still running
  // finish, the shutdown hook runs and `Run` returns. Returns at once.
  virtual void quit() = 0;
};

using RuntimePtr = std::shared_ptr<Runtime>;

}  // namespace shell
