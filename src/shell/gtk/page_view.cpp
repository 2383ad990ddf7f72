/*
 * Hosts the web view and carries traffic between the page and the program. The page's files are
 * served from memory through a custom scheme, its messages go to the bridge and come back as
 * replies matched by number, and emitted events are gathered in a queue and delivered as one
 * script. Navigation away from the page is refused, with web addresses handed to the desktop.
 * WebKit objects are touched on the GTK thread, so answers and events from elsewhere are posted
 * there; the dispatcher must be closed before the view is destroyed, because those tasks hold
 * plain pointers.
 */
#include "shell/gtk/page_view.h"

#include <deque>
#include <mutex>

#include "base/strings.h"
#include "shell/bridge_script.h"
#include "shell/desktop_opener.h"

namespace shell::gtk {
namespace {

// Events that pile up while the GTK thread is busy; beyond this the oldest
// go, since a page that far behind shows the newest state anyway.
constexpr size_t kMaxQueuedEvents = 10000;

// Maps 0 to 255 onto 0.0 to 1.0, so 51 becomes 0.2.
GdkRGBA rgba(Colour colour) {
  return GdkRGBA{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0};
}

WebKitWebContext* newContext(const std::filesystem::path& dataDirectory) {
  // Without a directory the session lives in memory and leaves no site data on disk.
  if (dataDirectory.empty()) return webkit_web_context_new_ephemeral();
  const std::string data = (dataDirectory / "data").string();
  const std::string cache = (dataDirectory / "cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  // The context has its own reference to the manager by now.
  g_object_unref(manager);
  return context;
}

// Deletes the heap-held shared pointer that onScheme() makes, giving up one share of the page's
// files.
void releasePage(gpointer keep) { delete static_cast<std::shared_ptr<const PageFiles>*>(keep); }

}  // namespace

// Shared by the threads that emit and the GTK task that delivers. `scheduled` is true from the
// moment a task is due until it empties the queue, so at most one is outstanding.
struct PageView::EventQueue {
  std::mutex mu;
  std::deque<nlohmann::json> pending;
  bool scheduled = false;
};

// The address is lowered before the comparison, so kPageAddress must itself be in lower case to
// match.
bool isPageAddress(std::string_view address) { return base::toLowerAscii(address).starts_with(kPageAddress); }

PageView::PageView(UiDispatcherPtr ui, Bridge& bridge, const std::shared_ptr<Emitter>& emitter,
                   Settings settings)
    : ui_(std::move(ui)),
      bridge_(bridge),
      settings_(std::move(settings)),
      events_(std::make_shared<EventQueue>()) {
  // The context and the content manager come first because the view takes both at creation; the
  // scheme, script and message handler are thus in place before a page can load.
  context_ = newContext(settings_.dataDirectory);
  const std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(context_, scheme.c_str(), &PageView::onScheme, this, nullptr);
  // Lets the page count as a secure origin, which some web features require.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context_),
                                                        scheme.c_str());

  content_ = webkit_user_content_manager_new();
  const std::string script = bridgeScript(Transport::webkit, bridge_.operationNames());
  const std::string allowed = std::string(kPageAddress) + "*";
  // Limits the bridge script to the page's own addresses; WebKit expects the list to end with
  // null.
  const gchar* const allowList[] = {allowed.c_str(), nullptr};
  // Injected at document start so that the bridge exists before the page's own scripts run, and in
  // the top frame only, so embedded frames do not get it.
  WebKitUserScript* userScript =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList, nullptr);
  webkit_user_content_manager_add_script(content_, userScript);
  webkit_user_script_unref(userScript);
  const std::string handler(kMessageHandlerName);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, handler.c_str(), nullptr);
  // The part after "::" must equal the registered handler name, or the messages do not arrive
  // here.
  const std::string signal = "script-message-with-reply-received::" + handler;
  g_signal_connect(content_, signal.c_str(), G_CALLBACK(&PageView::onMessage), this);

  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content_, nullptr));
  // Takes over the new widget's floating reference, so the view stays valid here even after the
  // window containing it is destroyed.
  g_object_ref_sink(view_);
  WebKitSettings* webSettings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_open_windows_automatically(webSettings, FALSE);
  setBackground(settings_.background);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&PageView::onDecidePolicy), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&PageView::onWebProcessTerminated), this);
  // Last, because the listener copies the view pointer as it is now.
  subscribe(emitter);
}

PageView::~PageView() {
  // Repeating it after an earlier detach is harmless: the handlers are gone and the reply list is
  // empty.
  detach();
  g_clear_object(&view_);
  g_clear_object(&content_);
  g_clear_object(&context_);
}

void PageView::load() {
  if (view_) webkit_web_view_load_uri(view_, (std::string(kPageAddress) + "index.html").c_str());
}

void PageView::setBackground(Colour colour) {
  GdkRGBA background = rgba(colour);
  if (view_) webkit_web_view_set_background_color(view_, &background);
}

void PageView::detach() {
  // Events stop first, then signals, then the waiting replies are released unanswered; an answer
  // that comes later finds no entry in reply().
  subscription_.stop();
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
  if (content_) g_signal_handlers_disconnect_by_data(content_, this);
  for (auto& [id, pending] : replies_) {
    webkit_script_message_reply_unref(pending.reply);
    g_object_unref(pending.context);
  }
  replies_.clear();
}

void PageView::subscribe(const std::shared_ptr<Emitter>& emitter) {
  // The listener holds only the queue, the dispatcher and the view's address,
  // which it uses on the GTK thread while the dispatcher is open, that is
  // while the view exists.
  subscription_ =
      emitter->subscribe([queue = events_, ui = ui_, view = view_](
                             const std::string& event, const std::optional<nlohmann::json>& payload) {
        nlohmann::json message{{"name", event}};
        // An event without a payload has no "payload" key, which the page can tell apart from a
        // payload of null.
        if (payload) message["payload"] = *payload;
        {
          std::lock_guard lock(queue->mu);
          // With 10000 waiting, the next event pushes out the oldest and the count stays at 10000.
          if (queue->pending.size() >= kMaxQueuedEvents) queue->pending.pop_front();
          queue->pending.push_back(std::move(message));
          // A task is already due and will take this message along: three events before it runs
          // become one script with three entries.
          if (queue->scheduled) return;
          queue->scheduled = true;
        }
        ui->post([queue, view] {
          nlohmann::json batch = nlohmann::json::array();
          {
            std::lock_guard lock(queue->mu);
            // Cleared under the same lock that empties the queue. An event arriving afterwards
            // sees false and posts its own task, so none is left behind.
            queue->scheduled = false;
            for (auto& pending : queue->pending) batch.push_back(std::move(pending));
            queue->pending.clear();
          }
          const std::string script =
              deliverEventsScript(batch.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
          webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                              nullptr, nullptr, nullptr, nullptr, nullptr);
        });
      });
}

void PageView::reply(uint64_t id, const std::string& text) {
  auto it = replies_.find(id);
  // Already answered or released by detach(); a late or second answer is dropped.
  if (it == replies_.end()) return;
  PendingReply pending = it->second;
  // The entry goes first and the local copy carries its two references, which are released below
  // once the value is returned.
  replies_.erase(it);
  JSCValue* value = jsc_value_new_string(pending.context, text.c_str());
  webkit_script_message_reply_return_value(pending.reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(pending.reply);
  g_object_unref(pending.context);
}

gboolean PageView::onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self) {
  auto* view = static_cast<PageView*>(self);
  char* text = jsc_value_to_string(value);
  std::string request = text ? text : "";
  g_free(text);
  // The answer is tied to a number instead of the reply pointer, so one that outlasts its entry
  // can be recognised.
  const uint64_t id = view->nextReply_++;
  // Both objects belong to WebKit and are needed after this handler returns, hence the extra
  // references. The entry is stored before the bridge is called, so even an immediate answer finds
  // it.
  view->replies_.emplace(id, PendingReply{webkit_script_message_reply_ref(reply),
                                          JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))});
  // The answer may come on another thread; it touches the view only inside the posted task.
  view->bridge_.handle(std::move(request), [ui = view->ui_, view, id](std::string answer) {
    ui->post([view, id, answer = std::move(answer)] { view->reply(id, answer); });
  });
  // Tells WebKit that the reply will be given, now or later.
  return TRUE;
}

void PageView::onScheme(WebKitURISchemeRequest* request, gpointer self) {
  auto* view = static_cast<PageView*>(self);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // A missing address, one outside the page and an unknown path all end as null, and so as "not
  // found".
  const PageFile* file = uri && isPageAddress(uri)
                             ? view->settings_.page->find(webkit_uri_scheme_request_get_path(request))
                             : nullptr;
  // The request has to be finished on this path too, or the load would stay pending.
  if (!file) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri ? uri : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes stay where they are; the stream holds the page's files alive.
  GBytes* bytes = g_bytes_new_with_free_func(file->content.data(), file->content.size(), &releasePage,
                                             new std::shared_ptr<const PageFiles>(view->settings_.page));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(file->content.size()));
  webkit_uri_scheme_response_set_content_type(response, file->mimeType.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Drops the local references; WebKit keeps its own, and when the last one to the bytes goes,
  // releasePage() runs.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean PageView::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer self) {
  // Other decisions, such as those about a response, are left to WebKit's default.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string address = uri ? uri : "";
  // Only a plain navigation within the page goes ahead. A request for a new window is refused even
  // for a page address, which keeps everything in the one view.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && isPageAddress(address)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  static_cast<PageView*>(self)->refuseNavigation(address);
  return TRUE;
}

void PageView::refuseNavigation(const std::string& address) {
  const std::string lower = base::toLowerAscii(address);
  // Only web addresses reach the desktop: a mailto: or file: link is logged and goes no further.
  // The lowered copy serves the test alone, as paths can depend on case.
  if (!lower.starts_with("http://") && !lower.starts_with("https://")) {
    settings_.logger.info("navigation refused", {{"url", address}});
    return;
  }
  settings_.logger.info("navigation refused, opening in the browser", {{"url", address}});
  if (auto opened = openWithDesktop(address); !opened) {
    settings_.logger.warn("failed to open the address in the browser",
                          {{"url", address}, {"err", opened.error()}});
  }
}

void PageView::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                      gpointer self) {
  // The end is logged and nothing is reloaded here, so the window stays open without a working
  // page.
  static_cast<PageView*>(self)->settings_.logger.error(
      "the page's web process ended",
      {{"reason", reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "exceeded its memory limit"}});
}

}  // namespace shell::gtk
