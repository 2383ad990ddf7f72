#include "desktopapp/connectivity_checker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/fake_clock.h"
#include "base/time_text.h"
#include "desktop_test_support.h"
#include "fakes/http_fake.h"
#include "support/wait_for.h"

namespace desktopapp {
namespace {

using namespace std::chrono_literals;
using testing_support::waitFor;

// An address on 127.0.0.1 where nothing listens any more.
std::string closedPort() {
  fakes::HttpFake gone;
  return gone.url("/");
}

class ConnectivityCheckerTest : public ::testing::Test {
 protected:
  std::unique_ptr<ConnectivityChecker> checker(std::vector<std::string> urls, bool pauses = true) {
    return std::make_unique<ConnectivityChecker>(ConnectivityCheckerOptions{
        .checkUrls = std::move(urls),
        .checkInterval = 30s,
        .checkTimeout = 10s,
        .clock = &clock_,
        .onStatusChange =
            [this](const ConnectivityStatus& status) {
              std::lock_guard lock(mu_);
              pushed_.push_back(status);
            },
        .onPause =
            [this, pauses] {
              ++pauseCalls_;
              return pauses;
            },
        .onResume = [this] { ++resumeCalls_; },
    });
  }

  std::vector<ConnectivityStatus> pushed() {
    std::lock_guard lock(mu_);
    return pushed_;
  }

  testing::DesktopEnvironment env_;
  base::FakeClock clock_;
  std::mutex mu_;
  std::vector<ConnectivityStatus> pushed_;
  std::atomic<int> pauseCalls_ = 0;
  std::atomic<int> resumeCalls_ = 0;
};

TEST_F(ConnectivityCheckerTest, anyAnswerEvenAServerErrorMeansOnline) {
  fakes::HttpFake server;
  server.on("HEAD", "/", fakes::Reply{.status = 503});
  fakes::HttpFake second;
  auto monitor = checker({server.url("/"), second.url("/")});
  ConnectivityStatus status = monitor->CheckNow();
  EXPECT_TRUE(status.Online);
  EXPECT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(server.requests()[0].method, "HEAD");
  EXPECT_EQ(second.requestCount(), 0u) << "the first answer is enough";
  EXPECT_TRUE(pushed().empty()) << "no change, no push";
}

TEST_F(ConnectivityCheckerTest, redirectIsAnAnswerAndIsNotFollowed) {
  fakes::HttpFake target;
  fakes::HttpFake server;
  server.on("HEAD", "/", fakes::Reply{.status = 302, .headers = {{"Location", target.url("/")}}});
  auto monitor = checker({server.url("/")});
  EXPECT_TRUE(monitor->CheckNow().Online);
  EXPECT_EQ(target.requestCount(), 0u);
}

TEST_F(ConnectivityCheckerTest, lossPausesOnceOverManyChecksAndThePageHearsOfIt) {
  auto monitor = checker({closedPort(), closedPort(), closedPort()});
  ConnectivityStatus before = monitor->GetStatus();
  EXPECT_TRUE(before.Online);
  EXPECT_EQ(before.LastChecked, "");
  nlohmann::ordered_json initial = before;
  EXPECT_EQ(initial.dump(), R"({"online":true,"lastChecked":"","autoPaused":false,"checkingNow":false})");

  monitor->Start();
  ASSERT_TRUE(waitFor([&] { return pushed().size() == 1; }));
  nlohmann::ordered_json first = pushed()[0];
  EXPECT_EQ(first.dump(), R"({"online":false,"lastChecked":")" + base::formatRfc3339Local(clock_.now()) +
                              R"(","autoPaused":true,"checkingNow":true})");
  EXPECT_TRUE(env_.log().find("network connectivity lost"));

  std::string lastChecked = monitor->GetStatus().LastChecked;
  for (int tick = 1; tick <= 3; ++tick) {
    ASSERT_TRUE(clock_.waitForTimers(1));
    clock_.advance(30s);
    ASSERT_TRUE(waitFor([&] { return monitor->GetStatus().LastChecked != lastChecked; })) << "check " << tick;
    lastChecked = monitor->GetStatus().LastChecked;
  }
  monitor->Stop();
  EXPECT_EQ(pauseCalls_, 1);
  EXPECT_EQ(pushed().size(), 1u);
  EXPECT_FALSE(monitor->IsOnline());
  EXPECT_EQ(env_.log().findAll("connectivity check failed").size(), 12u) << "three addresses, four checks";
}

TEST_F(ConnectivityCheckerTest, firstAddressTimingOutThenAnotherAnsweringIsOnline) {
  fakes::HttpFake silent;
  silent.on("HEAD", "/", fakes::Reply{.ending = fakes::Reply::Ending::stallBeforeHead});
  fakes::HttpFake answering;
  answering.on("HEAD", "/", fakes::Reply{.status = 200});
  auto monitor = checker({silent.url("/"), answering.url("/")});

  std::atomic<bool> done = false;
  ConnectivityStatus status;
  std::thread check([&] {
    status = monitor->CheckNow();
    done = true;
  });
  ASSERT_TRUE(waitFor([&] { return silent.requestCount() == 1 && clock_.pendingTimers() > 0; }));
  EXPECT_FALSE(done) << "the silent address holds the probe until its time-out";
  clock_.advance(10s);
  check.join();
  EXPECT_TRUE(status.Online);
  EXPECT_EQ(answering.requestCount(), 1u);
  auto failed = env_.log().findAll("connectivity check failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, base::log::Level::debug);
  EXPECT_EQ(failed[0].text("url"), silent.url("/"));
  silent.releaseStalls();
}

// A transport whose network is up or down as the test says.
class SwitchableNetwork final : public http::Doer {
 public:
  [[nodiscard]] base::Result<http::Response> send(const base::Context&, const http::Request&) override {
    if (!up) return base::fail("dial tcp: connection refused");
    return http::Response{.status = 204};
  }
  std::atomic<bool> up = true;
};

class ConnectivityTransitionTest : public ConnectivityCheckerTest {
 protected:
  std::unique_ptr<ConnectivityChecker> switchable(bool pauses) {
    return std::make_unique<ConnectivityChecker>(ConnectivityCheckerOptions{
        .checkUrls = {"https://api.example.test/"},
        .clock = &clock_,
        .transport = network_,
        .onStatusChange =
            [this](const ConnectivityStatus& status) {
              std::lock_guard lock(mu_);
              pushed_.push_back(status);
            },
        .onPause = [pauses] { return pauses; },
        .onResume = [this] { ++resumeCalls_; },
    });
  }

  std::shared_ptr<SwitchableNetwork> network_ = std::make_shared<SwitchableNetwork>();
};

TEST_F(ConnectivityTransitionTest, returningOnlineResumesOnlyWhenTheCheckerHadPaused) {
  for (bool pauses : {true, false}) {
    resumeCalls_ = 0;
    pushed_.clear();
    auto monitor = switchable(pauses);
    network_->up = false;
    EXPECT_FALSE(monitor->CheckNow().Online);
    EXPECT_EQ(monitor->GetStatus().AutoPaused, pauses);
    network_->up = true;
    ConnectivityStatus back = monitor->CheckNow();
    EXPECT_TRUE(back.Online);
    EXPECT_FALSE(back.AutoPaused);
    EXPECT_EQ(resumeCalls_, pauses ? 1 : 0) << "pauses " << pauses;
    ASSERT_EQ(pushed().size(), 2u);
    EXPECT_TRUE(pushed()[1].Online);
    EXPECT_TRUE(env_.log().find("network connectivity restored"));
  }
}

TEST_F(ConnectivityTransitionTest, clearingTheMarkTellsThePageOnce) {
  auto monitor = switchable(/*pauses=*/true);
  network_->up = false;
  monitor->CheckNow();
  monitor->ClearAutoPause();
  ASSERT_EQ(pushed().size(), 2u);
  EXPECT_FALSE(pushed()[1].AutoPaused);
  EXPECT_FALSE(pushed()[1].Online);
  EXPECT_FALSE(pushed()[1].CheckingNow);
  monitor->ClearAutoPause();
  EXPECT_EQ(pushed().size(), 2u);
  network_->up = true;
  monitor->CheckNow();
  EXPECT_EQ(resumeCalls_, 0) << "the user took over the pause";
}

TEST_F(ConnectivityTransitionTest, stopTwiceIsHarmlessAndCheckNowStillWorks) {
  auto monitor = switchable(/*pauses=*/true);
  monitor->Start();
  ASSERT_TRUE(waitFor([&] { return !monitor->GetStatus().LastChecked.empty(); }));
  monitor->Stop();
  monitor->Stop();
  network_->up = false;
  EXPECT_FALSE(monitor->CheckNow().Online);
}

}  // namespace
}  // namespace desktopapp
