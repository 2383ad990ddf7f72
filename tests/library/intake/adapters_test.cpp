// The service adapters against loopback fakes, and the channel repository
// over a real database.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/log/capturing_handler.h"
#include "fakes/sync_api_fake.h"
#include "fakes/upload_service_fake.h"
#include "library/db/queries/store_fixture.h"
#include "library/intake/channel_repo.h"
#include "library/intake/iapi_service.h"
#include "library/intake/tus_service.h"
#include "library/intake/vessor_service.h"
#include "storage/tus_fixture.h"

namespace library {
namespace {

using std::chrono::seconds;
using ::testing::IsEmpty;

// The version is trimmed before it goes into the User-Agent, so "  2.0.1 \t" is sent as 2.0.1,
// while an empty or blank version is sent as unknown.
TEST(VessorServiceTest, listsWithTheChannelCredentialAndTheProgramsUserAgent) {
  struct Case {
    std::string version;
    std::string userAgent;
  };
  const std::vector<Case> cases = {
      {"1.4.0", "ZentriSync/1.4.0 (linux_amd64)"},
      {"  2.0.1 \t", "ZentriSync/2.0.1 (linux_amd64)"},
      {"", "ZentriSync/unknown (linux_amd64)"},
      {"   ", "ZentriSync/unknown (linux_amd64)"},
  };
  fakes::UploadServiceFake fake("acct-token");
  apitypes::Upload upload;
  upload.ChannelID = "UCx";
  upload.VideoID = "v1";
  upload.Status = apitypes::UploadStatusProcessed;
  fake.addUpload(upload);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    auto uploads =
        VessorService(fake.url(), c.version).ListUploads(base::Context::background(), "UCx", "acct-token");
    ASSERT_TRUE(uploads) << uploads.error().text();
    ASSERT_EQ(uploads->List().size(), 1u);
    EXPECT_EQ(uploads->List()[0].VideoID, "v1");
    // One fake serves all the cases and keeps their requests, so the one made by this case is the
    // last.
    auto last = fake.requests().back();
    EXPECT_EQ(last.header("User-Agent"), c.userAgent);
    // The credential is the token and the channel ID joined by a colon, acct-token:UCx, with the
    // whole pair encoded as Base64.
    EXPECT_EQ(last.header("Authorization"), "Bearer " + base::encodeBase64("acct-token:UCx"));
  }
  EXPECT_THAT(fake.problems(), IsEmpty());
}

// The address is given with a slash at its end, and server() has to equal the plain one. The
// listing then shows that paths built on the shortened address still reach the fake.
TEST(IAPIServiceTest, aServerAddressEndingInSlashIsUsedWithoutIt) {
  fakes::SyncApiFake fake("acct-token");
  iaping::ZentrisyncChannel channel;
  channel.ChannelID = "UCx";
  channel.ChannelName = "Mine";
  fake.setChannels({channel});
  IAPIService service(fake.url("/"));
  EXPECT_EQ(service.ClientForToken("acct-token").server(), fake.url());
  auto channels = service.GetChannels(base::Context::background(), "acct-token");
  ASSERT_TRUE(channels) << channels.error().text();
  ASSERT_EQ(channels->size(), 1u);
  EXPECT_EQ((*channels)[0].ChannelName, "Mine");
  EXPECT_THAT(fake.problems(), IsEmpty());
}

// Looks at the fake's own state after each step, so a call that reports success without changing
// the service fails here.
TEST(IAPIServiceTest, registersAndRemovesSyncedVideosForTheToken) {
  fakes::SyncApiFake fake("acct-token");
  IAPIService service(fake.url());
  auto ctx = base::Context::background();
  ASSERT_TRUE(service.InsertSyncedVideo(ctx, "acct-token", "UCx", "v1", "claim1"));
  // Without this check the one after the removal would also pass if the insert had stored nothing.
  ASSERT_EQ(fake.syncedVideos("UCx").size(), 1u);
  ASSERT_TRUE(service.RemoveSyncedVideo(ctx, "acct-token", "UCx", "v1"));
  EXPECT_THAT(fake.syncedVideos("UCx"), IsEmpty());
  // The fake was built for acct-token, so another token must come back as an error and not as an
  // empty list.
  auto refused = service.GetChannels(ctx, "someone-else");
  EXPECT_FALSE(refused);
  EXPECT_THAT(fake.problems(), IsEmpty());
}

// The base fixture supplies the fake endpoint, the HTTP client, the clock, the logger and
// package(), so nothing is added here.
class TusUploaderTest : public storage::testing::TusFixture {};

TEST_F(TusUploaderTest, uploadsWithTheTokenAndChannelCredential) {
  auto file = package(4096);
  TusUploader uploader = TusService(fake.endpoint()).NewUploader("UCchannel", "token");
  auto started = uploader.Upload(
      base::Context::background(), file, "1.4.0", "vid123", "vid123.zip", "", std::nullopt,
      {storage::WithHTTPClient(http), storage::WithClock(clock), storage::WithLogger(logger)});
  ASSERT_TRUE(started) << started.error().text();
  // Upload hands back a started upload whose result is still to come. The stream has to be drained
  // before the stored bytes are compared with the package.
  auto done = storage::testing::drain(*started->stream);
  ASSERT_TRUE(done.gotValue) << (done.error ? done.error->text() : "");
  EXPECT_TRUE(fake.upload(started->id)->data == data);
  // A tus upload takes more than one request, and each has to carry the credential, not just the
  // one that creates the upload.
  for (const auto& r : fake.requests()) {
    EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + storage::testing::kCredential) << r.method;
  }
}

// Neither the service nor NewUploader reports the bad address; the error comes as the result of
// Upload, before there is a stream to read it from.
TEST_F(TusUploaderTest, anUnusableServerAddressFailsWithoutAStream) {
  auto file = package(16);
  auto started = TusService("not a url")
                     .NewUploader("UC", "t")
                     .Upload(base::Context::background(), file, "1", "v", "v.zip", "");
  EXPECT_FALSE(started);
}

class ChannelRepoTest : public queries::StoreTest {
 protected:
  // Builds a new repository over the same database at each call, so what a later call sees has
  // come from the tables and not from an object's memory. A test can pass a stop context that has
  // already ended.
  ChannelRepo repo(base::Context stop = base::Context::background()) {
    return ChannelRepo(db_, stop, seconds(30), logger);
  }
  // Declared before logger, because members are initialised in order of declaration and logger
  // takes this handler.
  std::shared_ptr<base::log::CapturingHandler> log = std::make_shared<base::log::CapturingHandler>();
  base::log::Logger logger{log};
};

TEST_F(ChannelRepoTest, addsChannelsWithAllTabsForAnEmptySettingAndLogsThem) {
  auto added = repo().AddChannel("Title", "UC1", "tok", "claim", "");
  ASSERT_TRUE(added) << added.error().text();
  EXPECT_EQ(added->SyncTabs, "all");
  EXPECT_FALSE(added->Disabled);
  // The returned record and the stored row are checked separately, as the default must reach both.
  EXPECT_EQ(channel(added->ID).SyncTabs, "all");
  auto record = log->find("channel added");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->text("repo"), "channel");
  EXPECT_EQ(record->text("youtube_id"), "UC1");
  EXPECT_EQ(record->text("title"), "Title");
  EXPECT_EQ(record->text("sync_tabs"), "all");

  auto second = repo().AddChannelWithOptions("Other", "UC2", "tok", "", "videos", true);
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_TRUE(second->Disabled);
  EXPECT_TRUE(channel(second->ID).Disabled);
  EXPECT_EQ(second->SyncTabs, "videos");

  auto all = repo().GetAllChannels();
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].YoutubeID, "UC1");
}

TEST_F(ChannelRepoTest, aDisabledChannelWhoseFlagCannotBeWrittenLeavesNoRow) {
  // The trigger lets the insert through and refuses only an update of the disabled column, so the
  // failure comes after the row has been written.
  sql("CREATE TRIGGER refuse_disable BEFORE UPDATE OF disabled ON channels "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto added = repo().AddChannelWithOptions("Title", "UC1", "tok", "claim", "all", true);
  ASSERT_FALSE(added);
  EXPECT_NE(added.error().text().find("refused"), std::string::npos) << added.error().text();
  // The insert has to be undone along with the refused update, or a channel that was to be
  // disabled would stay behind without its flag.
  EXPECT_EQ(scalar<int64_t>("SELECT COUNT(*) FROM channels"), 0);
  EXPECT_FALSE(log->find("channel added"));
}

TEST_F(ChannelRepoTest, aDuplicateChannelFailsWithTheDatabaseError) {
  ASSERT_TRUE(repo().AddChannel("Title", "UC1", "tok", "", "all"));
  // A different title does not make a repeated channel acceptable, and the database's own UNIQUE
  // message is kept in the error text.
  auto again = repo().AddChannel("Title 2", "UC1", "tok", "", "all");
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().text().find("UNIQUE"), std::string::npos) << again.error().text();
}

TEST_F(ChannelRepoTest, anEndedStopSignalFailsEveryCall) {
  auto [stop, cancel] = base::withCancel(ctx_);
  cancel();
  // The methods take no context, so the cancellation can only come from the one given to the
  // constructor. Channel 1 does not exist here, yet the last call must also report the
  // cancellation.
  EXPECT_TRUE(base::is(repo(stop).AddChannel("T", "UC1", "tok", "", ""), base::ErrCanceled));
  EXPECT_TRUE(base::is(repo(stop).GetAllChannels(), base::ErrCanceled));
  EXPECT_TRUE(base::is(repo(stop).SetChannelSyncTabs(1, "videos"), base::ErrCanceled));
}

TEST_F(ChannelRepoTest, syncTabsAreStoredInCanonicalForm) {
  auto added = repo().AddChannel("T", "UC1", "tok", "", " Videos ");
  ASSERT_TRUE(added);
  EXPECT_EQ(channel(added->ID).SyncTabs, "videos");
  // Spaces are trimmed, case is folded and the tabs are put in a fixed order, so "shorts, VIDEOS"
  // is stored as "videos,shorts".
  ASSERT_TRUE(repo().SetChannelSyncTabs(added->ID, "shorts, VIDEOS"));
  EXPECT_EQ(channel(added->ID).SyncTabs, "videos,shorts");
}

}  // namespace
}  // namespace library
