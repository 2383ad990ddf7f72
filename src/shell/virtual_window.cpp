/*
 * Acts as a window without showing one: it keeps a window state in memory and reports requests to
 * an observer as text. Changes go through `change`, which updates the state under the lock and
 * reports after releasing it. File and folder dialogs go through `dialog`, which returns at once
 * with an answer set beforehand. The lock guards the state, the answer and the closed flag.
 */
#include "shell/virtual_window.h"

#include <fmt/format.h>

namespace shell {
namespace {

// Values other than dark and light, `system` included, leave the switch and give "system".
const char* themeName(FrameTheme theme) {
  switch (theme) {
    case FrameTheme::dark:
      return "dark";
    case FrameTheme::light:
      return "light";
    case FrameTheme::system:
      break;
  }
  return "system";
}

}  // namespace

VirtualWindow::VirtualWindow(WindowState initial, Observer observer)
    : observer_(std::move(observer)), state_(initial) {}

void VirtualWindow::change(const std::string& request, const std::function<void(WindowState&)>& apply) {
  {
    std::lock_guard lock(mu_);
    // A null `apply` marks a request that leaves the state as it is, such as a frame theme, and is
    // only reported.
    if (apply) apply(state_);
  }
  // Called outside the lock, so that the observer can call `state` or `setState` without waiting
  // for a lock its own thread holds. With several threads, reports may therefore arrive in another
  // order than the changes.
  if (observer_) observer_(request);
}

void VirtualWindow::showApplication() {
  change("showApplication", [](WindowState& s) { s.visible = true; });
}
void VirtualWindow::showWindow() {
  change("showWindow", [](WindowState& s) { s.visible = true; });
}
void VirtualWindow::hideWindow() {
  change("hideWindow", [](WindowState& s) { s.visible = false; });
}
void VirtualWindow::unminimise() {
  change("unminimise", [](WindowState& s) { s.minimised = false; });
}
void VirtualWindow::maximise() {
  change("maximise", [](WindowState& s) { s.maximised = true; });
}
void VirtualWindow::setAlwaysOnTop(bool onTop) {
  change(fmt::format("setAlwaysOnTop {}", onTop), [onTop](WindowState& s) { s.alwaysOnTop = onTop; });
}
void VirtualWindow::setSize(Size size) {
  // A size of 800 by 600 is reported as "setSize 800x600".
  change(fmt::format("setSize {}x{}", size.width, size.height), [size](WindowState& s) { s.size = size; });
}
void VirtualWindow::setPosition(Position position) {
  change(fmt::format("setPosition {},{}", position.x, position.y),
         [position](WindowState& s) { s.position = position; });
}
void VirtualWindow::setFrameTheme(FrameTheme theme) {
  change(fmt::format("setFrameTheme {}", themeName(theme)), nullptr);
}
void VirtualWindow::setBackgroundColour(Colour colour) {
  change(fmt::format("setBackgroundColour {},{},{},{}", colour.red, colour.green, colour.blue, colour.alpha),
         nullptr);
}

WindowState VirtualWindow::state() const {
  std::lock_guard lock(mu_);
  return state_;
}

// Replaces the whole state without a report, unlike the requests above.
void VirtualWindow::setState(WindowState state) {
  std::lock_guard lock(mu_);
  state_ = state;
}

base::Status VirtualWindow::messageDialog(MessageType type, std::string title, std::string message) {
  if (observer_) {
    observer_(fmt::format("messageDialog {} {}: {}", type == MessageType::error ? "error" : "info", title,
                          message));
  }
  // Succeeds at once, as there is no user to wait for.
  return base::ok();
}

base::Result<std::string> VirtualWindow::saveFileDialog(SaveFileDialogOptions options) {
  return dialog(fmt::format("saveFileDialog {}", options.title));
}

base::Result<std::string> VirtualWindow::folderDialog(FolderDialogOptions options) {
  return dialog(fmt::format("folderDialog {}", options.title));
}

base::Result<std::string> VirtualWindow::dialog(const std::string& request) {
  // Starts as the empty path, which stands for a cancelled dialog and remains the answer once the
  // dialogs are closed.
  base::Result<std::string> answer{std::string()};
  {
    std::lock_guard lock(mu_);
    if (!dialogsClosed_) answer = answer_;
  }
  // The answer was copied before this call, so an observer that sets another one affects the next
  // dialog and not this one.
  if (observer_) observer_(request);
  return answer;
}

void VirtualWindow::closeDialogs() {
  std::lock_guard lock(mu_);
  // `setDialogAnswer` does not clear this flag: an answer set later is stored but not returned
  // while it is set.
  dialogsClosed_ = true;
}

void VirtualWindow::setDialogAnswer(base::Result<std::string> answer) {
  std::lock_guard lock(mu_);
  answer_ = std::move(answer);
}

}  // namespace shell
