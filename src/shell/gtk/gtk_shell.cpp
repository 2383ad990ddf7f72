/*
 * Builds the window, its backend, the shell core and the page view on the calling thread, then
 * runs the GTK main loop until the lifecycle ends it through Host. Host turns the lifecycle's
 * steps into posted tasks or backend calls. Construction and teardown both depend on order: the
 * pieces point at one another, so the dispatcher closes first, then signals are disconnected, and
 * the objects go last.
 */
#include "shell/gtk/gtk_shell.h"

#include <fmt/format.h>
#include <gtk/gtk.h>

#include <cstdlib>

#include "shell/gtk/gtk_window_backend.h"
#include "shell/gtk/page_view.h"
#include "shell/gtk/ui_dispatcher.h"
#include "shell/shell_core.h"

namespace shell::gtk {
namespace {

// An empty variable counts as unset. With DISPLAY empty and WAYLAND_DISPLAY "wayland-0" the text
// names "wayland-0"; with both set it names DISPLAY.
std::string noDisplayText() {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!display || !*display) && (!wayland || !*wayland)) return "cannot open a display: DISPLAY is not set";
  return fmt::format("cannot open display \"{}\"", display && *display ? display : wayland);
}

void setIcon(GtkWindow* window, const std::string& png, const base::log::Logger& logger) {
  if (png.empty()) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  // The image is complete only after the close succeeds, so both calls must pass before the pixbuf
  // is used. A bad icon is logged and the window goes without one.
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), &error) &&
      gdk_pixbuf_loader_close(loader, &error)) {
    gtk_window_set_icon(window, gdk_pixbuf_loader_get_pixbuf(loader));
  } else {
    logger.warn("the window icon cannot be read", {{"err", error ? error->message : "unknown"}});
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  if (error) g_error_free(error);
  g_object_unref(loader);
}

GtkWindow* newWindow(const Options& options) {
  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, options.title.c_str());
  gtk_window_set_default_size(window, options.size.width, options.size.height);
  // One positive dimension is enough to set the hint.
  if (options.minimumSize.width > 0 || options.minimumSize.height > 0) {
    GdkGeometry hints{};
    hints.min_width = options.minimumSize.width;
    hints.min_height = options.minimumSize.height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  setIcon(window, options.iconPng, options.logger);
  if (options.startMaximised) gtk_window_maximize(window);
  return window;
}

// The lifecycle's steps on the GTK thread.
class Host final : public LifecycleHost {
 public:
  Host(UiDispatcherPtr ui, GMainLoop* loop) : ui_(std::move(ui)), loop_(loop) {}

  // The core needs a Host before the page exists, so these two arrive later; they must be set
  // before the core starts, as the steps below use them unchecked.
  void attach(std::shared_ptr<GtkWindowBackend> window, PageView* page) {
    window_ = std::move(window);
    page_ = page;
  }

  void loadPage() override {
    ui_->post([page = page_] { page->load(); });
  }
  void hideForClose() override { window_->hideWindow(); }
  void closeDialogs() override { window_->closeDialogs(); }
  void endRun() override {
    ui_->post([loop = loop_] { g_main_loop_quit(loop); });
  }

 private:
  const UiDispatcherPtr ui_;
  GMainLoop* const loop_;
  std::shared_ptr<GtkWindowBackend> window_;
  PageView* page_ = nullptr;
};

}  // namespace

base::Status run(Options options) {
  // Checked before GTK starts, so a missing page is reported even without a display.
  if (!options.page || !options.page->find("/")) return base::fail("the page has no index.html");
  // Has to precede GTK's start, which takes the window class from the program name.
  if (!options.programName.empty()) g_set_prgname(options.programName.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return base::fail(noDisplayText());

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  auto ui = std::make_shared<UiDispatcher>();
  Host host(ui, loop);
  GtkWindow* window = newWindow(options);
  Lifecycle* lifecycle = nullptr;
  // The backend is built before the core that owns the lifecycle, so the callback captures the
  // pointer by reference and reads it at the time of a close request. It is set before the loop
  // runs, and the handler is disconnected before the core goes.
  auto backend = std::make_shared<GtkWindowBackend>(ui, window, [&lifecycle] { lifecycle->requestClose(); });
  backend->applyBackground(options.background);

  PageView::Settings settings{options.page, options.webDataDirectory, options.background, options.logger};
  const bool startHidden = options.startHidden;
  {
    ShellCore core(options, backend, host);
    lifecycle = &core.lifecycle();
    // Declared after the core, so it is destroyed before the bridge it refers to.
    PageView page(ui, core.bridge(), core.emitter(), std::move(settings));
    host.attach(backend, &page);
    gtk_container_add(GTK_CONTAINER(window), page.widget());
    gtk_widget_show(page.widget());
    // A hidden start still loads the page; the window appears on a later show request.
    if (!startHidden) gtk_widget_show(GTK_WIDGET(window));

    core.start();
    g_main_loop_run(loop);

    // Nothing runs on the GTK thread from here on: what is still queued is
    // dropped, and a dialog still waited for answers that the shell ended.
    ui->close();
    // Disconnects the handlers while the window and the view still exist, and answers dialogs that
    // are still open, so no page call waits on one when the core finishes.
    backend->detach();
    page.detach();
    core.finish();
    gtk_widget_destroy(GTK_WIDGET(window));
  }
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  g_main_loop_unref(loop);
  return base::ok();
}

}  // namespace shell::gtk
