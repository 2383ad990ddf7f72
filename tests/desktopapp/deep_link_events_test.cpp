/*
 * Checks the file through which one program instance hands deep links to another. Enqueueing
 * validates a link and appends it as one JSON line; draining returns the queued links in order and
 * removes the file. The first tests fix the line format, the file mode and what is dropped, all
 * within one process. The last one runs two helper processes that write while this process drains.
 */
#include "desktopapp/deep_link_events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/proc/command.h"
#include "desktop_test_support.h"

namespace desktopapp {
namespace {

using testing::DesktopEnvironment;
using testing::modeOf;

class DeepLinkEventsTest : public ::testing::Test {
 protected:
  // A failed drain is recorded as a test failure and then treated as no links, so the caller can
  // go on.
  std::vector<std::string> drain() {
    auto links = drainDeepLinkEvents();
    EXPECT_TRUE(links) << links.error().text();
    return links ? *links : std::vector<std::string>{};
  }

  DesktopEnvironment env_;
};

TEST_F(DeepLinkEventsTest, oneDrainReturnsEveryQueuedLinkInOrderAndEmptiesTheFile) {
  ASSERT_TRUE(EnqueueDeepLinkEvent("ZENTRI://TOKEN/first-token"));
  ASSERT_TRUE(EnqueueDeepLinkEvent("zentri://zentrisync/channel-auth?error=true"));
  EXPECT_EQ(modeOf(env_.file("deep_link_events.jsonl")), 0600u);
  std::string line =
      env_.read("deep_link_events.jsonl").substr(0, env_.read("deep_link_events.jsonl").find('\n'));
  // Only the start of the line is compared, because createdAt changes from run to run. Scheme and
  // host are already in lower case here, so the link was normalised before it was written.
  EXPECT_TRUE(line.starts_with(R"({"url":"zentri://token/first-token","createdAt":)")) << line;

  EXPECT_EQ(drain(), (std::vector<std::string>{
                         "zentri://token/first-token",
                         "zentri://zentrisync/channel-auth?error_message=authentication+failed"}));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(env_.appDir())) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"deep_link_events.jsonl.lock"})
      << "neither the file nor its drained copy is left, only the hand-off lock";
  EXPECT_TRUE(drain().empty()) << "no file is no links";
}

TEST_F(DeepLinkEventsTest, invalidLinksAreRefusedBeforeTheyAreQueued) {
  auto refused = EnqueueDeepLinkEvent("zentri://token/has space");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "unsupported deep-link URL");
  EXPECT_FALSE(env_.exists("deep_link_events.jsonl"));
}

TEST_F(DeepLinkEventsTest, linesThatAreNoLinkOfOursAreDroppedWithoutShowingATokenAndTheRestCount) {
  // Well-formed JSON with a token of 40,960 characters, so its length is the only thing wrong with
  // it.
  std::string overlong = R"({"url":"zentri://token/)" + std::string(40 * 1024, 'x') + "\"}";
  env_.put("deep_link_events.jsonl", std::string(R"({"url":"zentri://token/good-1","createdAt":1})") + "\n" +
                                         "{}\n" + "not json at all\n" + R"({"url":7})" + "\n" +
                                         R"({"url":"zentri://token/leaked secret-token"})" + "\n" + overlong +
                                         "\n" + "\n" + R"(  {"url":"zentri://token/good-2"}  )");
  EXPECT_EQ(drain(), (std::vector<std::string>{"zentri://token/good-1", "zentri://token/good-2"}));
  // The five are the empty object, the plain text, the numeric url, the token with a space and the
  // overlong link. The empty line is skipped without a warning, and the last line counts despite
  // its blanks and missing newline.
  EXPECT_EQ(env_.log().findAll("dropping invalid deep-link event").size(), 5u);
  EXPECT_EQ(env_.logText().find("secret-token"), std::string::npos) << env_.logText();
  EXPECT_EQ(env_.logText().find("xxxxxxxx"), std::string::npos);
}

TEST_F(DeepLinkEventsTest, twoWritersAndAConcurrentDrainHandleEveryLinkExactlyOnce) {
  constexpr int kPerWriter = 1000;
  std::vector<proc::Command> writers;
  for (const char* prefix : {"alpha", "beta"}) {
    proc::Options helper;
    helper.program = ZS_DEEP_LINK_ENQUEUE_HELPER;
    helper.args = {prefix, std::to_string(kPerWriter)};
    // The helpers must write into this test's folder, or the drains would find nothing.
    helper.setEnv = {{"XDG_CONFIG_HOME", env_.configHome().string()}};
    helper.standardError = proc::Stream::Capture;
    writers.emplace_back(std::move(helper));
  }
  for (auto& writer : writers) ASSERT_TRUE(writer.start());

  std::atomic<bool> writersDone = false;
  // Sized before the thread starts, so the waiter only assigns to existing elements; they are read
  // again after the join.
  std::vector<base::Status> outcomes(writers.size());
  // Waiting happens on its own thread so that this one can keep draining while the helpers write.
  std::thread waiter([&] {
    for (size_t i = 0; i < writers.size(); ++i) outcomes[i] = writers[i].wait();
    writersDone = true;
  });
  std::vector<std::string> handled;
  auto collect = [&] {
    for (std::string& link : drain()) handled.push_back(std::move(link));
  };
  while (!writersDone) collect();
  waiter.join();
  // The last links may be appended after a drain has finished but before writersDone is seen, so
  // one more drain is needed.
  collect();
  // Asserted only after the join: returning with a joinable thread would end the process.
  for (size_t i = 0; i < writers.size(); ++i) ASSERT_TRUE(outcomes[i]) << writers[i].capturedStderr();

  // The total of 2,000 catches lost links, and the set below catches repeated ones.
  ASSERT_EQ(handled.size(), 2u * kPerWriter);
  std::set<std::string> distinct(handled.begin(), handled.end());
  EXPECT_EQ(distinct.size(), handled.size()) << "no link handled twice";
  // The two writers may interleave freely, so order is checked within each prefix only.
  for (const char* prefix : {"alpha", "beta"}) {
    int next = 0;
    for (const std::string& link : handled) {
      if (link.starts_with(std::string("zentri://token/") + prefix + "-")) {
        EXPECT_EQ(link, "zentri://token/" + std::string(prefix) + "-" + std::to_string(next)) << "in order";
        ++next;
      }
    }
    EXPECT_EQ(next, kPerWriter);
  }
}

}  // namespace
}  // namespace desktopapp
