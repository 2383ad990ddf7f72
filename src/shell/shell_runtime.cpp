/*
 * Passes the program's calls on to the window, the emitter and the lifecycle, and lets the page
 * make a few of the same calls. A page operation checks its arguments, locks the runtime slot and
 * calls the runtime, which forwards to the window or the lifecycle. The runtime owns its window
 * and emitter but holds the lifecycle weakly, so a handle kept after the run does not keep the
 * lifecycle alive.
 */
#include "shell/shell_runtime.h"

#include "shell/bridge_script.h"
#include "shell/desktop_opener.h"

namespace shell {

ShellRuntime::ShellRuntime(std::shared_ptr<WindowBackend> window, std::shared_ptr<Emitter> emitter,
                           std::weak_ptr<Lifecycle> lifecycle, base::Context context)
    : window_(std::move(window)),
      emitter_(std::move(emitter)),
      lifecycle_(std::move(lifecycle)),
      context_(std::move(context)) {}

void ShellRuntime::emit(std::string_view event, std::optional<nlohmann::json> payload) {
  emitter_->emit(event, payload);
}

base::Status ShellRuntime::messageDialog(MessageType type, std::string title, std::string message) {
  return window_->messageDialog(type, std::move(title), std::move(message));
}

base::Result<std::string> ShellRuntime::saveFileDialog(SaveFileDialogOptions options) {
  return window_->saveFileDialog(std::move(options));
}

base::Result<std::string> ShellRuntime::folderDialog(FolderDialogOptions options) {
  return window_->folderDialog(std::move(options));
}

base::Status ShellRuntime::openInBrowser(std::string_view address) { return openWithDesktop(address); }

void ShellRuntime::quit() {
  // The locked pointer keeps the lifecycle alive until `requestQuit` returns.
  if (auto lifecycle = lifecycle_.lock()) lifecycle->requestQuit();
}

void addRuntimeOperations(MethodTable& table, std::shared_ptr<std::weak_ptr<Runtime>> runtime) {
  // Reads the slot at each call, as it is still empty when the operations are added. `live` keeps
  // the runtime alive while `fn` runs. Each handler copies `with`, and so shares ownership of the
  // slot.
  auto with = [runtime](auto&& fn) -> base::Status {
    auto live = runtime->lock();
    if (!live) return base::fail(ErrShellEnded);
    fn(*live);
    return base::ok();
  };
  table.addTyped(std::string(kQuitOperation), [with] { return with([](Runtime& r) { r.quit(); }); });
  table.addTyped(std::string(kFrameThemeOperation), [with](std::string theme) -> base::Status {
    FrameTheme frame;
    if (theme == "system") {
      frame = FrameTheme::system;
    } else if (theme == "dark") {
      frame = FrameTheme::dark;
    } else if (theme == "light") {
      frame = FrameTheme::light;
    } else {
      // A theme left out arrives as "" and ends here too, so `frame` is set whenever the runtime
      // is called.
      return base::fail("unknown frame theme: " + theme);
    }
    return with([frame](Runtime& r) { r.setFrameTheme(frame); });
  });
  table.addTyped(std::string(kBackgroundColourOperation),
                 [with](int red, int green, int blue, int alpha) -> base::Status {
                   // The parts are taken as int so that the range can be checked before narrowing,
                   // which would turn 256 into 0. A part left out reads as 0 and passes, so a call
                   // with three parts has alpha 0.
                   for (int part : {red, green, blue, alpha}) {
                     if (part < 0 || part > 255) return base::fail("colour parts must be between 0 and 255");
                   }
                   Colour colour{static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                                 static_cast<std::uint8_t>(blue), static_cast<std::uint8_t>(alpha)};
                   return with([colour](Runtime& r) { r.setBackgroundColour(colour); });
                 });
}

}  // namespace shell
