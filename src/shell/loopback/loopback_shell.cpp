/*
 * Serves the page, its bridge script, its calls and its events over HTTP until the application
 * quits. run binds a port, builds the request guard from that port and a fresh secret, starts the
 * listener and then the core, and blocks on Host until the run ends. Each request passes admit
 * before it reaches a route. A call holds its server thread until the bridge answers, and an event
 * response holds one while its stream lasts.
 */
#include "shell/loopback/loopback_shell.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "shell/bridge_script.h"
#include "shell/loopback/event_streams.h"
#include "shell/loopback/request_guard.h"
#include "shell/page_files.h"
#include "shell/shell_core.h"
#include "shell/virtual_window.h"

namespace shell::loopback {
namespace {

// The longest an event stream stays silent before a keep-alive comment is written.
constexpr auto kKeepAlive = std::chrono::seconds(15);

class Host final : public LifecycleHost {
 public:
  explicit Host(std::shared_ptr<VirtualWindow> window) : window_(std::move(window)) {}

  // The browser asks for the page itself; its calls waited for the start.
  void loadPage() override {}
  void hideForClose() override { window_->hideWindow(); }
  void closeDialogs() override { window_->closeDialogs(); }
  void endRun() override {
    {
      std::lock_guard lock(mu_);
      ended_ = true;
    }
    wake_.notify_all();
  }

  void waitForEnd() {
    std::unique_lock lock(mu_);
    // The flag covers an end that came before the wait began, whose notification nobody would have
    // heard.
    wake_.wait(lock, [this] { return ended_; });
  }

 private:
  const std::shared_ptr<VirtualWindow> window_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool ended_ = false;
};

// Keeps an absent header (nullopt) apart from one sent with an empty value (an empty string), so
// the guard can judge them differently.
std::optional<std::string> header(const httplib::Request& request, const char* name) {
  if (!request.has_header(name)) return std::nullopt;
  return request.get_header_value(name);
}

RequestFacts factsOf(const httplib::Request& request) {
  RequestFacts facts;
  facts.method = request.method;
  facts.host = header(request, "Host");
  facts.origin = header(request, "Origin");
  facts.cookie = header(request, "Cookie");
  facts.secretHeader = header(request, std::string(kSecretHeader).c_str());
  if (request.has_param(std::string(kSecretQuery))) {
    facts.secretQuery = request.get_param_value(std::string(kSecretQuery));
  }
  return facts;
}

class Server {
 public:
  Server(ShellCore& core, const PageFiles& page, size_t threads)
      : core_(core), page_(page), script_(bridgeScript(Transport::http, core.bridge().operationNames())) {
    server_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // The listener holds the streams themselves: an emit already under way
    // may still call it after the server is gone.
    subscription_ = core.emitter()->subscribe(
        [streams = streams_](const std::string& event, const std::optional<nlohmann::json>& payload) {
          streams->publish(event, payload);
        });
    route();
  }

  // Returns the port really bound, which for 0 is known only now; the guard and the entry address
  // are built from it.
  [[nodiscard]] base::Result<int> bind(int port) {
    if (port == 0) {
      int bound = server_.bind_to_any_port("127.0.0.1");
      if (bound <= 0) return base::fail("the loopback shell cannot listen on 127.0.0.1");
      return bound;
    }
    if (!server_.bind_to_port("127.0.0.1", port)) {
      return base::fail(fmt::format("the loopback shell cannot listen on 127.0.0.1:{}", port));
    }
    return port;
  }

  void listen(RequestGuard guard) {
    // Must be set before the listener thread starts: admit reads it on server threads without a
    // lock.
    guard_.emplace(std::move(guard));
    listener_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop that came before the loop runs would be missed and leave the
    // loop waiting for ever; the loop starts within moments.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  void stop() {
    // Events end first, then the streams: a thread waiting in next wakes at once instead of after
    // up to 15 seconds, and the server's shutdown need not wait for it.
    subscription_.stop();
    streams_->closeAll();
    server_.stop();
    if (listener_.joinable()) listener_.join();
  }

 private:
  void route() {
    // Runs ahead of the routes; Unhandled lets routing go on, and Handled sends the response as it
    // stands.
    server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
      return admit(request, response);
    });
    server_.Get(std::string(kScriptPath), [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(script_, "text/javascript; charset=utf-8");
    });
    server_.Post(std::string(kCallPath), [this](const httplib::Request& request,
                                                httplib::Response& response) { call(request, response); });
    server_.Get(std::string(kEventsPath),
                [this](const httplib::Request&, httplib::Response& response) { events(response); });
    // Routes are tried in the order they were added, so this catch-all must stay last or it would
    // take the script and event paths too.
    server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      serveFile(request, response);
    });
  }

  httplib::Server::HandlerResponse admit(const httplib::Request& request, httplib::Response& response) {
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
    switch (guard_->check(factsOf(request))) {
      case Verdict::allowed:
        return httplib::Server::HandlerResponse::Unhandled;
      case Verdict::allowedAndRemember:
        response.set_header("Set-Cookie", guard_->cookieHeader());
        // The path comes without its query, so the browser ends up at an address that no longer
        // shows the secret and sends the cookie from then on.
        response.set_redirect(request.path, 303);
        return httplib::Server::HandlerResponse::Handled;
      case Verdict::refused:
        break;
    }
    response.status = 403;
    response.set_content("forbidden\n", "text/plain; charset=utf-8");
    return httplib::Server::HandlerResponse::Handled;
  }

  void call(const httplib::Request& request, httplib::Response& response) {
    // Shared because a promise cannot be copied, which would make the callback uncopyable too. The
    // bridge must answer exactly once: a second set_value throws, and a callback dropped
    // unanswered makes get throw.
    auto answer = std::make_shared<std::promise<std::string>>();
    std::future<std::string> reply = answer->get_future();
    core_.bridge().handle(request.body, [answer](std::string text) { answer->set_value(std::move(text)); });
    response.set_content(reply.get(), "application/json");
  }

  void events(httplib::Response& response) {
    // Connected before the first byte is sent, so events published meanwhile are queued for this
    // page.
    auto stream = streams_->connect();
    response.set_header("X-Accel-Buffering", "no");
    // The provider runs again and again after this handler has returned, so it holds the stream by
    // shared pointer and keeps its own first flag.
    response.set_chunked_content_provider(
        "text/event-stream",
        [stream, first = true](size_t, httplib::DataSink& sink) mutable {
          if (first) {
            first = false;
            // Sent at once, so the page's EventSource opens without waiting for an event; it also
            // sets the reconnect delay to 1000 ms.
            static constexpr std::string_view kHello = "retry: 1000\n\n";
            return sink.write(kHello.data(), kHello.size());
          }
          EventStream::Next next = stream->next(kKeepAlive);
          if (next.closed) {
            sink.done();
            return true;
          }
          static constexpr std::string_view kComment = ": keep-alive\n\n";
          // A timed-out wait sends a comment line, which EventSource ignores; the write also shows
          // when the browser has gone. The view points into next, which lives until the write
          // returns.
          std::string_view text = next.text ? std::string_view(*next.text) : kComment;
          return sink.write(text.data(), text.size());
        },
        [streams = streams_, stream](bool) { streams->disconnect(stream); });
  }

  void serveFile(const httplib::Request& request, httplib::Response& response) {
    const PageFile* file = page_.find(request.path);
    if (!file) {
      response.status = 404;
      response.set_content("not found\n", "text/plain; charset=utf-8");
      return;
    }
    // Only HTML gets the bridge script's tag, added on each request; the stored file stays
    // unchanged.
    if (isHtml(*file)) {
      const std::string tag = fmt::format("<script src=\"{}\"></script>", kScriptPath);
      response.set_content(withHeadTag(file->content, tag), file->mimeType);
      return;
    }
    response.set_content(file->content, file->mimeType);
  }

  ShellCore& core_;
  const PageFiles& page_;
  const std::string script_;
  std::optional<RequestGuard> guard_;
  // Shared with the emitter's listener and the open event responses, so it can outlive the server.
  const std::shared_ptr<EventStreams> streams_ = std::make_shared<EventStreams>();
  httplib::Server server_;
  Emitter::Subscription subscription_;
  std::thread listener_;
};

}  // namespace

base::Status run(Options options, LoopbackOptions loopback) {
  if (!options.page || !options.page->find("/")) return base::fail("the page has no index.html");
  auto secret = newSecret();
  if (!secret) return base::fail(secret.error());

  WindowState initial;
  initial.visible = !options.startHidden;
  initial.maximised = options.startMaximised;
  initial.size = options.size;
  auto window = std::make_shared<VirtualWindow>(initial);
  Host host(window);
  std::shared_ptr<const PageFiles> page = options.page;
  // Room for waiting calls plus 8 threads for event streams, files and the rest: a maxWorkers of 4
  // gives 12.
  const size_t threads = options.maxWorkers + 8;
  ShellCore core(options, window, host);
  // Declared after core and page, to which it keeps references, so it is destroyed before them.
  Server server(core, *page, threads);
  auto port = server.bind(loopback.port);
  if (!port) return base::fail(port.error());
  RequestGuard guard(*port, *secret);
  // Taken now because the guard is moved into the server on the next line.
  const std::string address = guard.entryAddress();
  server.listen(std::move(guard));
  options.logger.info("loopback shell listening", {{"address", fmt::format("http://127.0.0.1:{}/", *port)}});

  core.start();
  if (loopback.onListening) loopback.onListening(address);
  host.waitForEnd();
  // The server stops before the core finishes, so no request handler is still using the bridge by
  // then.
  server.stop();
  core.finish();
  return base::ok();
}

}  // namespace shell::loopback
