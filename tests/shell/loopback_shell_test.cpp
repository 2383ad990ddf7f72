/*
 * Talks plain HTTP to a loopback shell to check its access rules, page serving, calls and event
 * stream. The fixture runs the shell on a thread of its own, because run() returns only when the
 * run is over, and takes the port and the secret from the entry address. Requests carry the secret
 * in a header or in the cookie which the entry address leaves. Each test ends with a quit, made by
 * itself or by TearDown, and the thread is joined last.
 */
#include "shell/loopback/loopback_shell.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <thread>

#include "base/log/capturing_handler.h"
#include "shell/bridge_script.h"
#include "shell/loopback/request_guard.h"
#include "support/wait_for.h"

namespace shell::loopback {
namespace {

using testing_support::waitFor;

class LoopbackShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto page = std::make_shared<PageFiles>();
    page->add("index.html", "<!doctype html><html><head><script src=\"app.js\"></script></head></html>");
    page->add("app.js", "console.log(1)");
    Options options;
    options.page = page;
    options.logger = base::log::Logger(log_);
    options.onStartup = [this](const RuntimePtr& runtime) {
      // The hooks run outside the test thread, so the runtime and the steps are shared under mu_.
      std::lock_guard lock(mu_);
      runtime_ = runtime;
      steps_.push_back("startup");
    };
    options.onShutdown = [this](const RuntimePtr& runtime) {
      std::lock_guard lock(mu_);
      steps_.push_back(runtime->context().done() ? "shutdown after the context" : "shutdown");
    };
    MethodTable app;
    app.addTyped("Add", [](int a, int b) { return a + b; });
    app.addTyped("Fail",
                 [] { return base::Status(base::fail("duration must be between 1 and 1440 minutes")); });
    options.bound.push_back(BoundObject{"desktopapp", "App", std::move(app)});

    std::promise<std::string> listening;
    auto address = listening.get_future();
    // The listening promise is a local captured by reference. SetUp stays in address.get() until
    // the callback has set it.
    runner_ = std::thread([this, options = std::move(options), &listening]() mutable {
      status_ =
          run(std::move(options),
              LoopbackOptions{0, [&listening](const std::string& entry) { listening.set_value(entry); }});
      // Set after status_ is written, so a test that sees true may read the status.
      done_ = true;
    });
    entry_ = address.get();
    // "http://127.0.0.1:<port>/?zs_secret=<secret>"
    port_ = std::stoi(entry_.substr(17, entry_.find('/', 17) - 17));
    // The secret is what follows the first equals sign, as the address has a single query
    // parameter.
    secret_ = entry_.substr(entry_.find('=') + 1);
  }

  // A test that has already quit must not call again, since the server is gone. The join is needed
  // either way before the thread object is destroyed.
  void TearDown() override {
    if (!done_) quit();
    runner_.join();
  }

  // A fresh client for each request, so a request carries just the headers its test passes. The
  // timeout of 5 seconds keeps a silent server from blocking a test.
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(5, 0);
    return c;
  }

  // Takes the headers by value and adds the secret, so a test can combine a valid secret with,
  // say, a foreign origin.
  httplib::Headers withSecret(httplib::Headers headers = {}) const {
    headers.emplace(std::string(kSecretHeader), secret_);
    return headers;
  }

  // Expects status 200 even for a failing operation, whose error travels in the body. It uses
  // EXPECT because ASSERT needs a function that returns void, and it answers null when there was
  // no response.
  nlohmann::json call(std::string_view name, nlohmann::json args = nlohmann::json::array()) {
    auto response = client().Post(std::string(kCallPath), withSecret(),
                                  nlohmann::json{{"name", name}, {"args", args}}.dump(), "application/json");
    EXPECT_TRUE(response);
    if (!response) return nullptr;
    EXPECT_EQ(response->status, 200);
    return nlohmann::json::parse(response->body);
  }

  // Returns after run() itself has returned, not merely after the quit was answered.
  void quit() {
    call(kQuitOperation);
    ASSERT_TRUE(waitFor([&] { return done_.load(); }));
  }

  // Null until the start hook has run.
  RuntimePtr runtime() {
    std::lock_guard lock(mu_);
    return runtime_;
  }

  std::shared_ptr<base::log::CapturingHandler> log_ = std::make_shared<base::log::CapturingHandler>();
  std::thread runner_;
  std::string entry_;
  int port_ = 0;
  std::string secret_;
  std::atomic<bool> done_ = false;
  base::Status status_;
  // Guards runtime_ and steps_.
  std::mutex mu_;
  RuntimePtr runtime_;
  std::vector<std::string> steps_;
};

TEST_F(LoopbackShellTest, everyRequestWithoutTheSecretOrFromAForeignOriginIsRefused) {
  const std::string callBody = R"({"name":"desktopapp.App.Add","args":[1,2]})";
  const std::vector<std::string> pages{"/", "/index.html", "/app.js", std::string(kScriptPath),
                                       std::string(kEventsPath)};
  // Each path is tried without the secret and then with the right secret but a foreign origin: the
  // secret alone does not open the door.
  for (const std::string& path : pages) {
    auto plain = client().Get(path);
    ASSERT_TRUE(plain) << path;
    EXPECT_EQ(plain->status, 403) << path;
    auto foreign = client().Get(path, withSecret({{"Origin", "http://evil.example"}}));
    ASSERT_TRUE(foreign) << path;
    EXPECT_EQ(foreign->status, 403) << path;
  }
  auto post = client().Post(std::string(kCallPath), callBody, "application/json");
  EXPECT_EQ(post->status, 403);
  auto foreignPost = client().Post(std::string(kCallPath), withSecret({{"Origin", "http://evil.example"}}),
                                   callBody, "application/json");
  EXPECT_EQ(foreignPost->status, 403);
  // The secret is right here too, so the refusal comes from the host name.
  auto wrongHost = client().Get("/", withSecret({{"Host", "evil.example"}}));
  EXPECT_EQ(wrongHost->status, 403);
  auto wrongSecret = client().Get("/?zs_secret=" + std::string(secret_.size(), '0'));
  EXPECT_EQ(wrongSecret->status, 403);
}

TEST_F(LoopbackShellTest, theEntryAddressLeavesACookieWithWhichThePageAndItsBridgeAreServed) {
  // Requests the path and query of the entry address. The answer redirects to the bare "/", so the
  // secret does not stay in the page's address.
  auto entry = client().Get(entry_.substr(entry_.find('/', 17)));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->status, 303);
  EXPECT_EQ(entry->get_header_value("Location"), "/");
  const std::string setCookie = entry->get_header_value("Set-Cookie");
  // Keeps the name=value part and drops the attributes, as a browser does when it sends the cookie
  // back.
  const std::string cookie = setCookie.substr(0, setCookie.find(';'));

  auto index = client().Get("/", {{"Cookie", cookie}});
  ASSERT_TRUE(index);
  EXPECT_EQ(index->status, 200);
  // The bridge script stands before app.js, so the page's own code finds the bridge already
  // loaded.
  EXPECT_EQ(index->body,
            "<!doctype html><html><head><script src=\"/__zentrisync/bridge.js\"></script>"
            "<script src=\"app.js\"></script></head></html>");
  // The shell's own origin is accepted along with the cookie.
  auto script = client().Get(std::string(kScriptPath),
                             {{"Cookie", cookie}, {"Origin", "http://127.0.0.1:" + std::to_string(port_)}});
  ASSERT_TRUE(script);
  EXPECT_EQ(script->status, 200);
  // The bridge script lists the bound operations by full name. The closing comma shows that more
  // names follow these two.
  EXPECT_NE(script->body.find(R"(["desktopapp.App.Add","desktopapp.App.Fail",)"), std::string::npos);
  EXPECT_EQ(client().Get("/app.js", {{"Cookie", cookie}})->body, "console.log(1)");
  // With a valid cookie an absent file gives 404, not the 403 of a refused request.
  EXPECT_EQ(client().Get("/missing.js", {{"Cookie", cookie}})->status, 404);
}

TEST_F(LoopbackShellTest, callsAnswerWithTheirValueOrTheExactErrorText) {
  EXPECT_EQ(call("desktopapp.App.Add", {2, 3}), (nlohmann::json{{"ok", true}, {"value", 5}}));
  EXPECT_EQ(call("desktopapp.App.Fail"),
            (nlohmann::json{{"ok", false}, {"error", "duration must be between 1 and 1440 minutes"}}));
  EXPECT_EQ(call(kFrameThemeOperation, {"purple"}),
            (nlohmann::json{{"ok", false}, {"error", "unknown frame theme: purple"}}));
}

TEST_F(LoopbackShellTest, eventsReachEveryConnectedPageAsServerSentEvents) {
  // The address can be announced before the start hook has stored the runtime, so the test waits
  // for it before it emits.
  ASSERT_TRUE(waitFor([&] { return runtime() != nullptr; }));
  std::promise<std::string> received;
  std::atomic<bool> connected = false;
  // The event request stays open until its receiver returns false, so it needs a thread of its
  // own.
  std::thread reader([&] {
    std::string seen;
    client().Get(std::string(kEventsPath), withSecret(), [&](const char* data, size_t size) {
      seen.append(data, size);
      // The retry line shows that the stream is open. The test emits only after seeing it.
      if (seen.find("retry:") != std::string::npos) connected = true;
      // Chunks can split an event anywhere, so the text is collected first. The search for the
      // blank line starts at "data: ", which keeps a blank line after the retry field from passing
      // as the event's end.
      if (size_t end = seen.find("\n\n", seen.find("data: "));
          seen.find("data: ") != std::string::npos && end != std::string::npos) {
        received.set_value(seen.substr(seen.find("data: ")));
        // Cancels the request, which ends Get and lets the reader be joined.
        return false;
      }
      return true;
    });
  });
  ASSERT_TRUE(waitFor([&] { return connected.load(); }));
  runtime()->emit("download:progress", nlohmann::json{{"videoId", 7}});
  auto text = received.get_future();
  ASSERT_EQ(text.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // A server-sent event is a data line closed by a blank line, and its JSON holds the name and the
  // payload.
  EXPECT_EQ(text.get(), "data: {\"name\":\"download:progress\",\"payload\":{\"videoId\":7}}\n\n");
  reader.join();
}

TEST_F(LoopbackShellTest, thePagesQuitEndsTheRunAfterTheShutdownHook) {
  quit();
  EXPECT_TRUE(status_);
  std::lock_guard lock(mu_);
  EXPECT_EQ(steps_, (std::vector<std::string>{"startup", "shutdown after the context"}));
}

}  // namespace
}  // namespace shell::loopback
