// The web view that shows the page: the page's files come from memory under
// a scheme of our own, the page's calls arrive through a script message
// handler and go to the bridge, events are run into the page in batches, and
// only our own addresses may be navigated to; http and https ones open in
// the desktop's browser instead.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/log/logger.h"
#include "shell/bridge.h"
#include "shell/emitter.h"
#include "shell/gtk/ui_dispatcher.h"
#include "shell/page_files.h"
#include "shell/window_types.h"

namespace shell::gtk {

inline constexpr std::string_view kPageScheme = "zentrisync-app";
inline constexpr std::string_view kPageAddress = "zentrisync-app://app/";

// True for addresses of our own page, which are the only ones loaded.
bool isPageAddress(std::string_view address);

class PageView {
 public:
  struct Settings {
    std::shared_ptr<const PageFiles> page;
    // Empty: nothing the page stores outlives the run.
    std::filesystem::path dataDirectory;
    Colour background;
    base::log::Logger logger;
  };

  // On the GTK thread. `bridge` and `ui` must outlive the view, and `ui`
  // must be closed before the view is destroyed.
  PageView(UiDispatcherPtr ui, Bridge& bridge, const std::shared_ptr<Emitter>& emitter, Settings settings);
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  GtkWidget* widget() const { return GTK_WIDGET(view_); }

  // On the GTK thread.
  void load();
  void setBackground(Colour colour);
  // Stops events and drops the calls still unanswered; the widget stays
  // with its container.
  void detach();

 private:
  struct EventQueue;
  struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
  };

  void subscribe(const std::shared_ptr<Emitter>& emitter);
  void reply(uint64_t id, const std::string& text);
  void refuseNavigation(const std::string& address);

  static void onScheme(WebKitURISchemeRequest* request, gpointer self);
  static gboolean onMessage(WebKitUserContentManager* manager, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer self);
  static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                     gpointer self);

  const UiDispatcherPtr ui_;
  Bridge& bridge_;
  const Settings settings_;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // GTK thread only.
  std::map<uint64_t, PendingReply> replies_;
  uint64_t nextReply_ = 1;
  std::shared_ptr<EventQueue> events_;
  Emitter::Subscription subscription_;
};

}  // namespace shell::gtk
