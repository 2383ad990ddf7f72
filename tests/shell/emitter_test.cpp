/*
 * Tests how Emitter passes named events, with or without a JSON payload, to its listeners. A
 * listener stays registered through the Subscription object it got, until that is stopped. The
 * listeners run inside emit(), so the tests can compare results directly after it without waiting.
 */
#include "shell/emitter.h"

#include <gtest/gtest.h>

#include <vector>

namespace shell {
namespace {

using Json = nlohmann::json;

TEST(EmitterTest, everyListenerGetsEachEventUntilItsSubscriptionEnds) {
  auto emitter = Emitter::create();
  std::vector<std::string> first, second;
  auto a = emitter->subscribe([&](const std::string& name, const std::optional<Json>& payload) {
    // Puts name and payload into one string, such as download:progress={"videoId":1}; an event
    // without payload leaves the name alone.
    first.push_back(name + (payload ? "=" + payload->dump() : ""));
  });
  auto b = emitter->subscribe(
      [&](const std::string& name, const std::optional<Json>&) { second.push_back(name); });
  emitter->emit("download:progress", Json{{"videoId", 1}});
  emitter->emit("app:open-about", std::nullopt);
  b.stop();
  emitter->emit("after", std::nullopt);
  EXPECT_EQ(first,
            (std::vector<std::string>{R"(download:progress={"videoId":1})", "app:open-about", "after"}));
  EXPECT_EQ(second, (std::vector<std::string>{"download:progress", "app:open-about"}));
}

TEST(EmitterTest, listenersRunWithoutTheEmittersLockSoTheyMaySubscribeAndEmit) {
  auto emitter = Emitter::create();
  // Holds the new subscriptions beyond the listener call that made them.
  std::vector<Emitter::Subscription> later;
  int nested = 0;
  auto s = emitter->subscribe([&](const std::string& name, const std::optional<Json>&) {
    // "outer" subscribes and emits "inner", which comes back to this same listener and ends here.
    // That stops the recursion after one level, with nested at 1.
    if (name != "outer") {
      ++nested;
      return;
    }
    later.push_back(emitter->subscribe([](const std::string&, const std::optional<Json>&) {}));
    emitter->emit("inner", std::nullopt);
  });
  emitter->emit("outer", std::nullopt);
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(later.size(), 1u);
}

TEST(EmitterTest, aSubscriptionMayOutliveItsEmitter) {
  Emitter::Subscription subscription;
  {
    auto emitter = Emitter::create();
    subscription = emitter->subscribe([](const std::string&, const std::optional<Json>&) {});
  }
  // The emitter's last visible owner went with the block, so stopping must cope with an emitter
  // that is gone.
  subscription.stop();
}

}  // namespace
}  // namespace shell
