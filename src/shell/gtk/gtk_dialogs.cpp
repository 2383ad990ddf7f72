/*
 * Turns a blocking question from a worker thread into a task on the GTK thread. ask() posts a
 * function that builds a dialog and show() lists it as open; the response then runs through
 * onResponse() and finish(), which gives the answer that wakes the worker. Cancelling is an answer
 * like the others (an empty path for the choosers), while a shell that has ended is an error.
 * closeAll() and detach() end open dialogs through the same finish(), so their waiters are woken
 * too.
 */
#include "shell/gtk/gtk_dialogs.h"

#include <filesystem>

#include "base/strings.h"
#include "shell/gtk/answer.h"
#include "shell/window_backend.h"

namespace shell::gtk {
namespace {

// Empty for a cancel, a closed dialog or a choice without a local file name, so callers see one
// value for "nothing chosen".
std::string chosenFile(GtkWidget* dialog, int response) {
  if (response != GTK_RESPONSE_ACCEPT) return {};
  char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
  std::string path = name ? name : "";
  g_free(name);
  return path;
}

void startIn(GtkWidget* dialog, const std::string& directory) {
  // The error code keeps is_directory from throwing; a directory that is missing or unreadable
  // leaves the chooser at its own starting folder.
  std::error_code ec;
  if (!directory.empty() && std::filesystem::is_directory(directory, ec)) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), directory.c_str());
  }
}

}  // namespace

template <typename T>
base::Result<T> GtkDialogs::ask(
    std::function<void(std::shared_ptr<GtkDialogs> self, std::function<void(base::Result<T>)> give)> open,
    T cancelled) {
  // Waiting here would block the very loop that has to run the posted task and deliver the
  // response.
  if (ui_->onUiThread()) return base::fail("a dialog cannot wait on the interface thread");
  if (closed_) return cancelled;
  auto slot = std::make_shared<AnswerSlot<base::Result<T>>>();
  auto answer = std::make_shared<Answer<base::Result<T>>>(slot, base::fail(ErrShellEnded));
  bool posted = ui_->post([self = shared_from_this(), open = std::move(open), answer] {
    open(self, [answer](base::Result<T> result) { answer->give(std::move(result)); });
  });
  // From here the task and the callbacks made from it are the last owners of the answer. If the
  // task is dropped unrun, the Answer's destructor gives ErrShellEnded; a reference kept here
  // would hold that back and wait() would hang.
  answer.reset();
  if (!posted) return base::fail(ErrShellEnded);
  return slot->wait();
}

base::Status GtkDialogs::message(MessageType type, std::string title, std::string message) {
  // The bool carries no meaning: OK, a closed dialog and a cancel all give true, and the caller
  // gets an error only when ask() itself fails.
  auto answered = ask<bool>(
      [type, title = std::move(title), message = std::move(message)](auto self, auto give) {
        // Checked again on the GTK thread, since closing may have come between the post and this
        // task.
        if (self->closed_) return give(true);
        GtkWidget* dialog = gtk_message_dialog_new(
            self->parent_, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
            type == MessageType::error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s",
            message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
        self->show(dialog, [give](GtkWidget*, int) { give(true); });
      },
      true);
  if (!answered) return base::fail(answered.error());
  return base::ok();
}

base::Result<std::string> GtkDialogs::saveFile(SaveFileDialogOptions options) {
  return ask<std::string>(
      [options = std::move(options)](auto self, auto give) {
        if (self->closed_) return give(std::string());
        GtkWidget* dialog = gtk_file_chooser_dialog_new(
            options.title.c_str(), self->parent_, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
            GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
        gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
        startIn(dialog, options.defaultDirectory);
        if (!options.defaultFilename.empty()) {
          gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), options.defaultFilename.c_str());
        }
        for (const FileFilter& wanted : options.filters) {
          GtkFileFilter* filter = gtk_file_filter_new();
          gtk_file_filter_set_name(filter, wanted.displayName.c_str());
          // One filter may hold several patterns: "*.zip; *.log" adds "*.zip" and "*.log", and a
          // blank piece is skipped.
          for (const std::string& pattern : base::split(wanted.pattern, ";")) {
            std::string_view trimmed = base::trimSpace(pattern);
            if (!trimmed.empty()) gtk_file_filter_add_pattern(filter, std::string(trimmed).c_str());
          }
          gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
        }
        self->show(dialog, [give](GtkWidget* shown, int response) { give(chosenFile(shown, response)); });
      },
      std::string());
}

base::Result<std::string> GtkDialogs::folder(FolderDialogOptions options) {
  return ask<std::string>(
      [options = std::move(options)](auto self, auto give) {
        if (self->closed_) return give(std::string());
        GtkWidget* dialog = gtk_file_chooser_dialog_new(
            options.title.c_str(), self->parent_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
            GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
        startIn(dialog, options.defaultDirectory);
        self->show(dialog, [give](GtkWidget* shown, int response) { give(chosenFile(shown, response)); });
      },
      std::string());
}

void GtkDialogs::show(GtkWidget* dialog, std::function<void(GtkWidget*, int)> finish) {
  // The signal handler keeps the address of this entry, so the container must be one whose
  // elements stay put as others come and go, as a std::list's do.
  open_.push_back(Open{dialog, std::move(finish)});
  g_signal_connect(dialog, "response", G_CALLBACK(&GtkDialogs::onResponse), &open_.back());
  // The handler's one data pointer is taken by the entry, so the owner travels on the dialog
  // itself.
  g_object_set_data(G_OBJECT(dialog), "zentrisync-dialogs", this);
  gtk_window_present(GTK_WINDOW(dialog));
}

void GtkDialogs::onResponse(GtkDialog* dialog, int response, gpointer open) {
  auto* self = static_cast<GtkDialogs*>(g_object_get_data(G_OBJECT(dialog), "zentrisync-dialogs"));
  self->finish(static_cast<Open*>(open), response);
}

// The order matters: the handler is disconnected before its entry is freed, `finish` is moved out
// before the entry goes, and the dialog is destroyed last because the answer still reads the
// chosen file from it.
void GtkDialogs::finish(Open* open, int response) {
  GtkWidget* dialog = open->dialog;
  auto finishing = std::move(open->finish);
  g_signal_handlers_disconnect_by_func(dialog, reinterpret_cast<gpointer>(&GtkDialogs::onResponse), open);
  open_.remove_if([open](const Open& o) { return &o == open; });
  if (finishing) finishing(dialog, response);
  gtk_widget_destroy(dialog);
}

void GtkDialogs::closeAll() {
  // Set before posting, so that new questions answer at once even while the GTK thread is still
  // busy.
  closed_ = true;
  ui_->post([self = shared_from_this()] { self->closeOpenDialogs(); });
}

void GtkDialogs::detach() {
  closed_ = true;
  // Called directly, not posted: this is the GTK thread already, and a closed dispatcher would run
  // no task.
  closeOpenDialogs();
  parent_ = nullptr;
}

void GtkDialogs::closeOpenDialogs() {
  while (!open_.empty()) finish(&open_.front(), GTK_RESPONSE_CANCEL);
}

}  // namespace shell::gtk
