/*
 * Requests and state travel in opposite directions here. A request is posted through onWindow()
 * and takes effect when the GTK thread gets to it; the window's signals then write the outcome
 * into a state record under a mutex, which state() copies. A query right after a request may
 * therefore still show the old state. Dialogs are passed to GtkDialogs, and detach() cuts the ties
 * to the window, after which posted requests do nothing.
 */
#include "shell/gtk/gtk_window_backend.h"

#include <fmt/format.h>

namespace shell::gtk {

GtkWindowBackend::GtkWindowBackend(UiDispatcherPtr ui, GtkWindow* window,
                                   std::function<void()> onCloseRequested)
    : ui_(std::move(ui)),
      dialogs_(std::make_shared<GtkDialogs>(ui_)),
      onCloseRequested_(std::move(onCloseRequested)),
      window_(window),
      css_(gtk_css_provider_new()) {
  dialogs_->setParent(window_);
  // Attached to this window's own style context, so the background rule does not reach the widgets
  // inside it; application priority puts it above the theme.
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)), GTK_STYLE_PROVIDER(css_),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // Remembered before setFrameTheme() can overwrite the setting, as this is what the system theme
  // goes back to.
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &systemPrefersDark_, nullptr);
  // The handlers get a plain `this`, which holds no reference: detach() must disconnect them
  // before this object goes.
  g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkWindowBackend::onDelete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(&GtkWindowBackend::onConfigure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(&GtkWindowBackend::onWindowState), this);
  g_signal_connect(window_, "map", G_CALLBACK(&GtkWindowBackend::onMap), this);
  g_signal_connect(window_, "unmap", G_CALLBACK(&GtkWindowBackend::onUnmap), this);
  // Gives queries a size and position before the first configure event.
  readGeometry();
}

GtkWindowBackend::~GtkWindowBackend() = default;

// A second call is harmless: the dialogs are already closed and the null window ends it early.
void GtkWindowBackend::detach() {
  dialogs_->detach();
  if (!window_) return;
  g_signal_handlers_disconnect_by_data(window_, this);
  window_ = nullptr;
  g_clear_object(&css_);
}

// The task holds a reference, so the backend outlives it, and the window is tested when the task
// runs, because detach() may have come after the post.
void GtkWindowBackend::onWindow(std::function<void(GtkWindow* window)> change) {
  ui_->post([self = shared_from_this(), change = std::move(change)] {
    if (self->window_) change(self->window_);
  });
}

void GtkWindowBackend::showApplication() {
  // Presenting does more than showing: it also restores a minimised window and asks for it to be
  // brought to the front.
  onWindow([](GtkWindow* window) { gtk_window_present(window); });
}

void GtkWindowBackend::showWindow() {
  onWindow([](GtkWindow* window) { gtk_widget_show(GTK_WIDGET(window)); });
}

void GtkWindowBackend::hideWindow() {
  onWindow([](GtkWindow* window) { gtk_widget_hide(GTK_WIDGET(window)); });
}

void GtkWindowBackend::unminimise() {
  onWindow([](GtkWindow* window) { gtk_window_deiconify(window); });
}

void GtkWindowBackend::maximise() {
  onWindow([](GtkWindow* window) { gtk_window_maximize(window); });
}

void GtkWindowBackend::setAlwaysOnTop(bool onTop) {
  onWindow([self = shared_from_this(), onTop](GtkWindow* window) {
    gtk_window_set_keep_above(window, onTop);
    // Noted here as well as from the window's signal, since not every desktop reports this flag
    // back.
    self->update([onTop](WindowState& state) { state.alwaysOnTop = onTop; });
  });
}

void GtkWindowBackend::setSize(Size size) {
  // GTK takes only positive sizes; 0x600 is dropped whole rather than applied in part.
  if (size.width <= 0 || size.height <= 0) return;
  onWindow([size](GtkWindow* window) { gtk_window_resize(window, size.width, size.height); });
}

void GtkWindowBackend::setPosition(Position position) {
  // A request the window manager may ignore; the recorded position changes only through a
  // configure event.
  onWindow([position](GtkWindow* window) { gtk_window_move(window, position.x, position.y); });
}

void GtkWindowBackend::setFrameTheme(FrameTheme theme) {
  onWindow([self = shared_from_this(), theme](GtkWindow*) {
    // System gives the value saved at construction, dark gives true and any other theme false. The
    // setting applies to the whole process, not just this window.
    gboolean dark = theme == FrameTheme::system ? self->systemPrefersDark_ : theme == FrameTheme::dark;
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
  });
}

void GtkWindowBackend::setBackgroundColour(Colour colour) {
  onWindow([self = shared_from_this(), colour](GtkWindow*) { self->applyBackground(colour); });
}

void GtkWindowBackend::applyBackground(Colour colour) {
  if (!css_) return;
  // The channels stay 0 to 255 while CSS wants alpha from 0 to 1: 128 becomes 128 / 255 = 0.502.
  // Loading replaces the previous rule, so calls do not pile up.
  std::string css = fmt::format("window {{ background-color: rgba({},{},{},{:.3f}); }}", colour.red,
                                colour.green, colour.blue, colour.alpha / 255.0);
  gtk_css_provider_load_from_data(css_, css.c_str(), static_cast<gssize>(css.size()), nullptr);
}

WindowState GtkWindowBackend::state() const {
  std::lock_guard lock(mu_);
  return state_;
}

base::Status GtkWindowBackend::messageDialog(MessageType type, std::string title, std::string message) {
  // Blocks the calling thread until the dialog is answered, and fails at once on the GTK thread;
  // the two choosers below do the same.
  return dialogs_->message(type, std::move(title), std::move(message));
}

base::Result<std::string> GtkWindowBackend::saveFileDialog(SaveFileDialogOptions options) {
  return dialogs_->saveFile(std::move(options));
}

base::Result<std::string> GtkWindowBackend::folderDialog(FolderDialogOptions options) {
  return dialogs_->folder(std::move(options));
}

// `apply` runs with the mutex held, so it must not call state() or update() itself.
void GtkWindowBackend::update(const std::function<void(WindowState&)>& apply) {
  std::lock_guard lock(mu_);
  apply(state_);
}

void GtkWindowBackend::readGeometry() {
  Size size;
  Position position;
  // Uses the window unchecked: the callers are the constructor and a handler that detach()
  // disconnects. GTK is read before the lock is taken, so the mutex covers just the copy.
  gtk_window_get_size(window_, &size.width, &size.height);
  gtk_window_get_position(window_, &position.x, &position.y);
  update([&](WindowState& state) {
    state.size = size;
    state.position = position;
  });
}

gboolean GtkWindowBackend::onDelete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* backend = static_cast<GtkWindowBackend*>(self);
  if (backend->onCloseRequested_) backend->onCloseRequested_();
  // True also stops GTK's default handling, which would destroy the window while it is still in
  // use here.
  return TRUE;  // the lifecycle hides the window or ends the run
}

gboolean GtkWindowBackend::onConfigure(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkWindowBackend*>(self)->readGeometry();
  // False lets GTK go on with its own handling of the event.
  return FALSE;
}

gboolean GtkWindowBackend::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  bool minimised = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
  bool maximised = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  bool above = event->new_window_state & GDK_WINDOW_STATE_ABOVE;
  static_cast<GtkWindowBackend*>(self)->update([&](WindowState& state) {
    state.minimised = minimised;
    state.maximised = maximised;
    // Taken only when the event says this flag changed. After setAlwaysOnTop(true) on a desktop
    // that does not report it, a maximise event arrives with the flag clear; copying it would
    // wrongly reset the noted value.
    if (event->changed_mask & GDK_WINDOW_STATE_ABOVE) state.alwaysOnTop = above;
  });
  return FALSE;
}

void GtkWindowBackend::onMap(GtkWidget*, gpointer self) {
  // Visibility follows the window's real mapping, so it is right however the window came to be
  // shown or hidden.
  static_cast<GtkWindowBackend*>(self)->update([](WindowState& state) { state.visible = true; });
}

void GtkWindowBackend::onUnmap(GtkWidget*, gpointer self) {
  static_cast<GtkWindowBackend*>(self)->update([](WindowState& state) { state.visible = false; });
}

}  // namespace shell::gtk
