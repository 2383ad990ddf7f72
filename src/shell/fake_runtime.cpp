/*
 * Keeps what it is given in plain lists and a quit counter behind one mutex, and its readers hand
 * out copies, so a test can look while other threads still call in. Window requests and dialogs go
 * on to a virtual window, whose callback brings them back in words through record(). Events,
 * opened addresses and quits stop here.
 */
#include "shell/fake_runtime.h"

namespace shell {
namespace {

WindowState visibleWindow() {
  WindowState state;
  state.visible = true;
  return state;
}

}  // namespace

// The callback reaches the mutex and the request list through `this`; the window is declared after
// both in the class, so they are built before it and destroyed after it.
FakeRuntime::FakeRuntime()
    : context_(base::withCancel(base::Context::background())),
      window_(visibleWindow(), [this](const std::string& request) { record(request); }) {}

void FakeRuntime::record(const std::string& request) {
  std::lock_guard lock(mu_);
  requests_.push_back(request);
}

void FakeRuntime::emit(std::string_view event, std::optional<nlohmann::json> payload) {
  std::lock_guard lock(mu_);
  events_.push_back(Event{std::string(event), std::move(payload)});
}

base::Status FakeRuntime::messageDialog(MessageType type, std::string title, std::string message) {
  return window_.messageDialog(type, std::move(title), std::move(message));
}

base::Result<std::string> FakeRuntime::saveFileDialog(SaveFileDialogOptions options) {
  {
    // The lock ends before the window is asked: the window's callback locks the same non-recursive
    // mutex in record(), so holding it here would deadlock.
    std::lock_guard lock(mu_);
    saveDialogs_.push_back(options);
  }
  return window_.saveFileDialog(std::move(options));
}

base::Result<std::string> FakeRuntime::folderDialog(FolderDialogOptions options) {
  {
    std::lock_guard lock(mu_);
    folderDialogs_.push_back(options);
  }
  return window_.folderDialog(std::move(options));
}

base::Status FakeRuntime::openInBrowser(std::string_view address) {
  std::lock_guard lock(mu_);
  // A set error stays for later calls too, and an address refused this way is not listed as
  // opened.
  if (openError_) return base::fail(*openError_);
  opened_.emplace_back(address);
  return base::ok();
}

void FakeRuntime::quit() {
  std::lock_guard lock(mu_);
  // A quit is counted but leaves the context running; end() is what cancels that.
  ++quitRequests_;
}

std::vector<FakeRuntime::Event> FakeRuntime::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

std::vector<FakeRuntime::Event> FakeRuntime::events(std::string_view name) const {
  std::lock_guard lock(mu_);
  std::vector<Event> matching;
  for (const Event& event : events_) {
    if (event.name == name) matching.push_back(event);
  }
  return matching;
}

std::vector<std::string> FakeRuntime::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::vector<SaveFileDialogOptions> FakeRuntime::saveDialogs() const {
  std::lock_guard lock(mu_);
  return saveDialogs_;
}

std::vector<FolderDialogOptions> FakeRuntime::folderDialogs() const {
  std::lock_guard lock(mu_);
  return folderDialogs_;
}

std::vector<std::string> FakeRuntime::openedAddresses() const {
  std::lock_guard lock(mu_);
  return opened_;
}

int FakeRuntime::quitRequests() const {
  std::lock_guard lock(mu_);
  return quitRequests_;
}

void FakeRuntime::setOpenError(std::optional<base::Error> error) {
  std::lock_guard lock(mu_);
  openError_ = std::move(error);
}

}  // namespace shell
