// The GTK window behind the runtime. Changes are posted to the GTK thread;
// the window's state is kept from its own signals, so that queries answer
// at once from any thread. A close request from the desktop is never
// carried out here: it goes to the lifecycle, which decides.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <mutex>

#include "shell/gtk/gtk_dialogs.h"
#include "shell/gtk/ui_dispatcher.h"
#include "shell/window_backend.h"

namespace shell::gtk {

class GtkWindowBackend final : public WindowBackend, public std::enable_shared_from_this<GtkWindowBackend> {
 public:
  // On the GTK thread.
  GtkWindowBackend(UiDispatcherPtr ui, GtkWindow* window, std::function<void()> onCloseRequested);
  ~GtkWindowBackend() override;

  // On the GTK thread, before the window is destroyed: stops watching it and
  // closes its dialogs.
  void detach();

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
  void closeDialogs() override { dialogs_->closeAll(); }

  // On the GTK thread.
  void applyBackground(Colour colour);

 private:
  // Runs `change` on the GTK thread while the window is there.
  void onWindow(std::function<void(GtkWindow* window)> change);
  void readGeometry();
  void update(const std::function<void(WindowState&)>& apply);

  static gboolean onDelete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean onConfigure(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean onWindowState(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
  static void onMap(GtkWidget* widget, gpointer self);
  static void onUnmap(GtkWidget* widget, gpointer self);

  const UiDispatcherPtr ui_;
  const std::shared_ptr<GtkDialogs> dialogs_;
  const std::function<void()> onCloseRequested_;
  // GTK thread only; null once detached.
  GtkWindow* window_;
  GtkCssProvider* css_;
  gboolean systemPrefersDark_ = FALSE;

  mutable std::mutex mu_;
  WindowState state_;
};

}  // namespace shell::gtk
