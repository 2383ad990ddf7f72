// The native dialogs on GTK. A page call asks from its worker and waits;
// the dialog itself lives on the GTK thread and answers through its
// response, so the GTK thread never blocks on it. Once closed (quitting),
// open dialogs answer as cancelled and new ones do so at once.
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "base/error.h"
#include "shell/dialog_types.h"
#include "shell/gtk/ui_dispatcher.h"

namespace shell::gtk {

class GtkDialogs : public std::enable_shared_from_this<GtkDialogs> {
 public:
  explicit GtkDialogs(UiDispatcherPtr ui) : ui_(std::move(ui)) {}

  // On the GTK thread: the window the dialogs belong to (null for none).
  void setParent(GtkWindow* parent) { parent_ = parent; }

  [[nodiscard]] base::Status message(MessageType type, std::string title, std::string message);
  [[nodiscard]] base::Result<std::string> saveFile(SaveFileDialogOptions options);
  [[nodiscard]] base::Result<std::string> folder(FolderDialogOptions options);

  // From any thread.
  void closeAll();
  // On the GTK thread, before the parent window goes.
  void detach();

 private:
  struct Open {
    GtkWidget* dialog;
    // Gives the answer for the response (a cancel for a forced close).
    std::function<void(GtkWidget* dialog, int response)> finish;
  };

  // Posts `open` (which builds and shows a dialog) and waits for its answer.
  template <typename T>
  base::Result<T> ask(
      std::function<void(std::shared_ptr<GtkDialogs> self, std::function<void(base::Result<T>)> give)> open,
      T cancelled);
  void show(GtkWidget* dialog, std::function<void(GtkWidget*, int)> finish);
  static void onResponse(GtkDialog* dialog, int response, gpointer open);
  void finish(Open* open, int response);
  void closeOpenDialogs();

  const UiDispatcherPtr ui_;
  std::atomic<bool> closed_ = false;
  // GTK thread only.
  GtkWindow* parent_ = nullptr;
  std::list<Open> open_;
};

}  // namespace shell::gtk
