// The mirroring run with the fault proxy in front of the real tus server:
// connections dropped in the middle of a PATCH, 5xx answers and slow
// answers. Every upload must still complete, and no byte the server has
// confirmed may be sent again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/mirror_fixture.h"

namespace e2e {
namespace {

using ::testing::IsEmpty;
using namespace std::chrono_literals;
using Kind = fakes::ProxyFault::Kind;

class NetworkFaultsTest : public MirrorFixture {
 protected:
  bool withFaultProxy() const override { return true; }
};

// A fixed mix by the request's place among those of its method, so that
// every kind of fault meets uploads at every point of their life.
fakes::ProxyFault faultFor(const fakes::ProxyRequest& r) {
  if (r.method == "PATCH") {
    switch (r.index % 6) {
      case 1:
        return {.kind = Kind::dropInBody, .bodyBytes = 64 * 1024};
      case 2:
        return {.kind = Kind::answerStatus, .status = 503};
      case 3:
        return {.kind = Kind::slowAnswer, .delay = 300ms};
      case 4:
        return {.kind = Kind::answerStatus, .status = 502};
      default:
        return {};
    }
  }
  if (r.method == "HEAD" && r.index % 5 == 2) return {.kind = Kind::answerStatus, .status = 500};
  if (r.method == "HEAD" && r.index % 5 == 4) return {.kind = Kind::slowAnswer, .delay = 200ms};
  if (r.method == "POST" && r.index % 4 == 1) return {.kind = Kind::answerStatus, .status = 503};
  return {};
}

TEST_F(NetworkFaultsTest, everyUploadCompletesThroughDroppedConnectionsServerErrorsAndSlowAnswers) {
  peers->faultProxy()->setPlan(faultFor);
  ASSERT_NO_FATAL_FAILURE(mirrorUntilSettled(180s));

  std::map<Kind, int> injected;
  for (const fakes::ProxyExchange& e : peers->faultProxy()->exchanges()) ++injected[e.fault];
  EXPECT_GT(injected[Kind::dropInBody], 0);
  EXPECT_GT(injected[Kind::answerStatus], 0);
  EXPECT_GT(injected[Kind::slowAnswer], 0);
  EXPECT_THAT(peers->faultProxy()->resentConfirmedBytes(), IsEmpty());

  RunRemains remains = inspect();
  EXPECT_THAT(checkCompletedOnce(remains.tally, channel), IsEmpty());
  EXPECT_THAT(remains.packages.problems, IsEmpty());
  EXPECT_THAT(checkFinalRecords(*remains.store, channel, remains.stored, remains.packages, programVersion()),
              IsEmpty());
  EXPECT_THAT(checkIntegrity(*remains.store), IsEmpty());
  EXPECT_THAT(checkNoStrayFiles(folders.appDir, folders.downloads, channel, *remains.store), IsEmpty());
  EXPECT_THAT(checkLogsHoldNoSecret(logFilesOf(folders.appDir), secretsOf(kSyncToken, kChannelYoutubeID)),
              IsEmpty());
}

}  // namespace
}  // namespace e2e
