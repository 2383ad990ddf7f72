// From an imported account to every eligible video uploaded: the engine as
// the desktop program starts it, mirroring the scripted channel against the
// real tus server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/mirror_fixture.h"

namespace e2e {
namespace {

using ::testing::IsEmpty;
using namespace std::chrono_literals;

TEST_F(MirrorFixture, everyEligibleVideoOfAnImportedAccountIsUploadedAndEveryOtherSkippedWithItsKind) {
  ASSERT_NO_FATAL_FAILURE(mirrorUntilSettled(120s));

  RunRemains remains = inspect();
  EXPECT_THAT(checkCompletedOnce(remains.tally, channel), IsEmpty());
  EXPECT_EQ(remains.tally.incomplete(), 0);
  EXPECT_THAT(remains.packages.problems, IsEmpty());
  EXPECT_THAT(checkFinalRecords(*remains.store, channel, remains.stored, remains.packages, programVersion()),
              IsEmpty());
  EXPECT_THAT(checkProgressEvents(progress, channel, remains.stored), IsEmpty());
  EXPECT_THAT(checkIntegrity(*remains.store), IsEmpty());
  EXPECT_THAT(checkNoStrayFiles(folders.appDir, folders.downloads, channel, *remains.store), IsEmpty());
  EXPECT_THAT(checkLogsHoldNoSecret(logFilesOf(folders.appDir), secretsOf(kSyncToken, kChannelYoutubeID)),
              IsEmpty());
  EXPECT_THAT(peers->syncApi.problems(), IsEmpty());
  EXPECT_THAT(peers->uploadService.problems(), IsEmpty());
}

}  // namespace
}  // namespace e2e
