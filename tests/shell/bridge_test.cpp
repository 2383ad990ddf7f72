/*
 * Tests the bridge that takes calls from the page as JSON text, runs the named method on a worker
 * thread and hands a JSON reply to a callback. The fixture binds small methods, one for each kind
 * of outcome, under the object desktopapp.App. Calls handed in before open() wait; close() refuses
 * those still waiting and any that come later, and drain() returns once the running ones have
 * finished. Gate and Replies let the tests hold a method in mid-call and collect answers from
 * several threads.
 */
#include "shell/bridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "support/wait_for.h"

namespace shell {
namespace {

using testing_support::waitFor;

// A gate a handler waits at until the test opens it.
struct Gate {
  // The flag is set under the lock so that a waiter cannot miss the change between its check and
  // its sleep.
  void open() {
    {
      std::lock_guard lock(mu);
      opened = true;
    }
    cv.notify_all();
  }
  // The predicate lets a late caller through at once when the gate is already open, and sends a
  // spurious wakeup back to sleep.
  void pass() {
    std::unique_lock lock(mu);
    cv.wait(lock, [this] { return opened; });
  }
  std::mutex mu;
  std::condition_variable cv;
  bool opened = false;
};

// Collects parsed replies in order of arrival. Callbacks may come from several workers while the
// test polls, so access goes through the lock.
struct Replies {
  void add(std::string text) {
    std::lock_guard lock(mu);
    texts.push_back(Json::parse(text));
  }
  // Returns a copy, which the test can walk while further replies arrive.
  std::vector<Json> all() {
    std::lock_guard lock(mu);
    return texts;
  }
  size_t size() { return all().size(); }
  std::mutex mu;
  std::vector<Json> texts;
};

std::string request(std::string_view name, Json args = Json::array()) {
  return Json{{"name", name}, {"args", std::move(args)}}.dump();
}

// Blocks until the reply comes, so the bridge must be open already or the call one that is
// answered without opening. The callback refers to the local promise, which stays alive because
// get() waits for it.
Json callAndWait(Bridge& bridge, std::string text) {
  std::promise<std::string> answer;
  bridge.handle(std::move(text), [&answer](std::string reply) { answer.set_value(std::move(reply)); });
  return Json::parse(answer.get_future().get());
}

class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() {
    MethodTable app;
    app.addTyped("Echo", [](Json value) { return value; });
    app.addTyped("Fail",
                 [] { return base::Status(base::fail("duration must be between 1 and 1440 minutes")); });
    app.addTyped("Nothing", [] {});
    app.addTyped("Null", [] { return Json(nullptr); });
    app.addTyped("Where", [] {
      std::ostringstream id;
      id << std::this_thread::get_id();
      return id.str();
    });
    app.addTyped("Throw", []() -> int { throw std::runtime_error("boom"); });
    // Counts itself before it blocks, so a test that sees started == 1 knows that the call is
    // running and no longer queued.
    app.addTyped("Wait", [this] {
      started++;
      gate.pass();
    });
    std::vector<BoundObject> objects;
    // The two names become the prefix of each method: "Echo" is called as "desktopapp.App.Echo",
    // and plain "Echo" is unknown.
    objects.push_back(BoundObject{"desktopapp", "App", std::move(app)});
    bridge = std::make_unique<Bridge>(qualifiedTable(std::move(objects)), 4, base::log::Logger());
  }

  // Declared before the bridge, and so destroyed after it, because the Wait method uses the gate
  // and the counter on the bridge's workers.
  Gate gate;
  std::atomic<int> started = 0;
  std::unique_ptr<Bridge> bridge;
};

TEST_F(BridgeTest, answersCarryTheValueTheErrorTextOrNothing) {
  bridge->open();
  struct Case {
    std::string request;
    Json reply;
  };
  // A method without a result leaves "value" out, while one that returns null sends it as null. A
  // call without "args" counts as one with no arguments.
  const std::vector<Case> cases{
      {request("desktopapp.App.Echo", Json::array({{{"a", 1}}})), {{"ok", true}, {"value", {{"a", 1}}}}},
      {request("desktopapp.App.Fail"),
       {{"ok", false}, {"error", "duration must be between 1 and 1440 minutes"}}},
      {request("desktopapp.App.Nothing"), {{"ok", true}}},
      {request("desktopapp.App.Null"), {{"ok", true}, {"value", nullptr}}},
      {Json{{"name", "desktopapp.App.Nothing"}}.dump(), {{"ok", true}}},
      {request("desktopapp.App.Missing"),
       {{"ok", false}, {"error", "unknown operation: desktopapp.App.Missing"}}},
      {request("Echo"), {{"ok", false}, {"error", "unknown operation: Echo"}}},
      {"not json", {{"ok", false}, {"error", "malformed call: not a JSON object"}}},
      {"[1]", {{"ok", false}, {"error", "malformed call: not a JSON object"}}},
      {R"({"args":[]})", {{"ok", false}, {"error", "malformed call: no operation name"}}},
      {request("desktopapp.App.Throw"), {{"ok", false}, {"error", "desktopapp.App.Throw failed: boom"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(callAndWait(*bridge, c.request), c.reply) << c.request;
}

TEST_F(BridgeTest, textThatIsNotUtf8ReachesThePageReplaced) {
  // The byte 0xFF cannot occur in UTF-8. It becomes U+FFFD, whose encoding is EF BF BD, as JSON
  // text has to be valid Unicode.
  EXPECT_EQ(encodeReply(base::fail(std::string("bad \xff byte"))),
            "{\"error\":\"bad \xEF\xBF\xBD byte\",\"ok\":false}");
}

TEST_F(BridgeTest, callsRunOnWorkersNeverOnTheDeliveringThread) {
  bridge->open();
  std::ostringstream here;
  here << std::this_thread::get_id();
  Json reply = callAndWait(*bridge, request("desktopapp.App.Where"));
  EXPECT_NE(reply["value"], here.str());
}

TEST_F(BridgeTest, callsWaitUntilOpenedAndOverlappingCallsEachGetTheirOwnAnswer) {
  Replies replies;
  for (int i = 0; i < 40; ++i) {
    bridge->handle(request("desktopapp.App.Echo", Json::array({i})),
                   [&replies](std::string r) { replies.add(r); });
  }
  EXPECT_EQ(replies.size(), 0u);
  bridge->open();
  ASSERT_TRUE(waitFor([&] { return replies.size() == 40; }));
  // The replies may come in any order. With 40 different arguments, 40 different values mean that
  // no answer was lost or given twice.
  std::set<int> values;
  for (const Json& reply : replies.all()) values.insert(reply["value"].get<int>());
  EXPECT_EQ(values.size(), 40u);
}

TEST_F(BridgeTest, aCallStillWaitingForTheOpeningIsRefusedWhenTheBridgeCloses) {
  Replies replies;
  bridge->handle(request("desktopapp.App.Nothing"), [&](std::string r) { replies.add(r); });
  bridge->close();
  // No wait is needed: the refusal is delivered before close() returns.
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies.all()[0], (Json{{"ok", false}, {"error", kShuttingDownText}}));
}

TEST_F(BridgeTest, closingRefusesNewCallsAndDrainWaitsForTheRunningOnes) {
  bridge->open();
  Replies replies;
  bridge->handle(request("desktopapp.App.Wait"), [&](std::string r) { replies.add(r); });
  ASSERT_TRUE(waitFor([&] { return started == 1; }));
  bridge->close();
  bridge->handle(request("desktopapp.App.Nothing"), [&](std::string r) { replies.add(r); });
  // This one reply is the refusal, as the first call is still held at the gate.
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies.all()[0]["error"], kShuttingDownText);

  std::atomic<bool> drained = false;
  std::thread drainer([&] {
    bridge->drain();
    drained = true;
  });
  // The wait is expected to run out: for 50 ms drain() must not return while the call is held.
  // Opening the gate then lets both finish.
  EXPECT_FALSE(waitFor([&] { return drained.load(); }, std::chrono::milliseconds(50)));
  gate.open();
  drainer.join();
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies.all()[1], (Json{{"ok", true}}));
}

}  // namespace
}  // namespace shell
