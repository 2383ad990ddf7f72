/*
 * Sends errors, progress and results into DownloadChannels and reads them back, before and after
 * close. Sending does not fail loudly: a surplus error is dropped in silence, and a send after
 * close is dropped with a log record. What was queued before close can still be read, and after
 * that reads give empty values. Copies of the handle share the same queues, and the end of the
 * last handle cancels and joins the tasks it spawned.
 */
#include "downloader/download_channels.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "base/log/capturing_handler.h"
#include "support/wait_for.h"

namespace downloader {
namespace {

class DownloadChannelsTest : public testing::Test {
 protected:
  // Declared before channels, whose initializer builds its logger on this handler.
  std::shared_ptr<base::log::CapturingHandler> capture = std::make_shared<base::log::CapturingHandler>();
  DownloadChannels channels{base::Context::background(), base::log::Logger(capture)};
};

TEST_F(DownloadChannelsTest, keepsTheFirstErrorAndDropsLaterOnes) {
  // An empty error means no error and must not take up the place of the first real one.
  channels.error(std::nullopt);
  channels.error(base::Error("first"));
  channels.error(base::Error("second"));
  channels.close();
  auto err = channels.Err().recv();
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text(), "first");
  EXPECT_FALSE(channels.Err().recv());
  // A full queue is no closed queue: nothing to report about the drop.
  EXPECT_FALSE(capture->find("dropped error send on closed download channel"));
}

TEST_F(DownloadChannelsTest, sendsAfterCloseAreDroppedAndLogged) {
  channels.close();
  // Closing twice is allowed and changes nothing.
  channels.close();
  channels.error(base::Error("late"));
  channels.queues()->sendProgress(base::Context::background(), downloader::DownloadProgress{});
  DownloadResult late;
  late.VideoID = "abc";
  channels.queues()->sendResult(late);
  // An absent result is ignored before the closed queue matters, so only the real result above is
  // logged, as the count of one below shows.
  channels.queues()->sendResult(std::nullopt);
  EXPECT_TRUE(capture->find("dropped error send on closed download channel"));
  EXPECT_TRUE(capture->find("dropped progress send on closed download channel"));
  EXPECT_EQ(capture->findAll("dropped result send on closed download channel").size(), 1u);
  EXPECT_FALSE(channels.Err().recv());
  EXPECT_EQ(channels.Result(), DownloadResult{});
}

TEST_F(DownloadChannelsTest, resultGivesTheOneResultThenTheEmptyOne) {
  DownloadResult result{
      .VideoID = "abc", .MetadataFile = "UC1/abc/abc.info.json", .StreamFiles = {"UC1/abc/a.mp4"}};
  channels.queues()->sendResult(result);
  channels.close();
  // Reading takes the result out of the queue, so the second call finds nothing and gives a
  // default one.
  EXPECT_EQ(channels.Result(), result);
  EXPECT_EQ(channels.Result(), DownloadResult{});
}

TEST_F(DownloadChannelsTest, copiesShareTheQueues) {
  DownloadChannels copy = channels;
  copy.error(base::Error("from the copy"));
  copy.close();
  EXPECT_EQ(channels.Err().recv()->text(), "from the copy");
  // Drained means closed as well as empty, so the copy's close reached the original's progress
  // queue too.
  EXPECT_TRUE(channels.DownloadProgress().drained());
}

TEST(DownloadChannelsLifetimeTest, theLastHandleCancelsAndJoinsATaskBlockedOnAFullQueue) {
  // Lives outside the block because the task still writes to it while channels is being destroyed.
  std::atomic<bool> ended = false;
  {
    DownloadChannels channels(base::Context::background(), base::log::Logger());
    // The task holds the queues and not a copy of channels. A handle inside the task would keep
    // the last one from ever going away, and the task would never be cancelled.
    auto queues = channels.queues();
    ASSERT_TRUE(channels.spawn([queues, &ended](const base::Context& ctx) {
      while (!ctx.done()) queues->sendProgress(ctx, downloader::DownloadProgress{});
      ended = true;
    }));
    // A full queue means the task's next send has to block, so leaving the block tests that
    // cancelling wakes a blocked send.
    ASSERT_TRUE(testing_support::waitFor(
        [&] { return channels.DownloadProgress().size() == kProgressQueueCapacity; }));
  }
  // Checked without waiting, since the destructor must already have joined the task.
  EXPECT_TRUE(ended);
}

TEST(DownloadResultTest, filesAreTheNonBlankStreamFilesThenTheMetadataFile) {
  DownloadResult result{.VideoID = "abc",
                        .MetadataFile = "UC1/abc/abc.info.json",
                        .StreamFiles = {"UC1/abc/abc.f137.mp4", "  ", "", "UC1/abc/abc.f140.m4a"}};
  EXPECT_EQ(result.Files(), (std::vector<std::string>{"UC1/abc/abc.f137.mp4", "UC1/abc/abc.f140.m4a",
                                                      "UC1/abc/abc.info.json"}));
  // A blank metadata name is left out just like a blank stream name, leaving the two stream files.
  result.MetadataFile = " ";
  EXPECT_EQ(result.Files().size(), 2u);
}

}  // namespace
}  // namespace downloader
