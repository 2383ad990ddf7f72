/*
 * Drives the sync client's operations against a fake HTTP server and checks both directions: the
 * form a call posts, and what the client makes of the reply. The fixture holds one fake seeded
 * with channel UC1 and video v1. A test either lets the fake answer from that state or scripts a
 * raw JSON reply for one path when decoding is the point, and the script has to be in place before
 * the call. The request table builds a new fake for each case so that its recorded calls start
 * empty, while the refusal table shares the fixture's fake to show that nothing was sent.
 */
#include <gtest/gtest.h>

#include <functional>

#include "iaping/client.h"
#include "iaping/sync_api_test_fixture.h"

namespace iaping {
namespace {

using fakes::Reply;

// The status is fixed at 200, so a scripted reply that makes a call fail does so through its body
// and not through the HTTP status.
Reply jsonBody(std::string body) {
  return Reply{.status = 200, .headers = {{"Content-Type", "application/json"}}, .body = std::move(body)};
}

// The seed is the smallest state in which lookups, removals and updates for UC1 can succeed.
class SyncApiOperationsTest : public SyncApiTest {
 protected:
  // gtest builds a new fixture for each test, so the fake is seeded afresh and an insert or
  // removal in one test is not seen by the next.
  void SetUp() override {
    fake.setChannels({{.ChannelID = "UC1"}});
    fake.setSyncedVideos("UC1", {{.ID = 1, .VideoID = "v1"}});
  }
};

// Bodies are compared as whole strings, so the order of fields and their escaping count as well as
// their values. Fields go out sorted by form name, a blank becomes +, and @ becomes %40. The cases
// also fix how each operation treats surrounding blanks, which differs: the update calls and
// ManualUploads trim, the others here send what they were given.
TEST_F(SyncApiOperationsTest, eachOperationPostsToItsPathExactlyTheFormItOwes) {
  struct Case {
    std::string name;
    // Operations return different result types; statusOf drops the value so that they all fit this
    // one signature.
    std::function<base::Status(const Client&)> call;
    std::string path;
    std::string body;
  };
  // Written out by hand, so it has to change together with kToken in the fixture. It leads each
  // body because access_token also sorts before the other field names.
  const std::string token = "access_token=zs_live.0123456789abcdef";
  // The first two cases show that an unset limit is left out of the form, while a channel id of
  // two blanks passes the client's check and is sent as ++.
  const std::vector<Case> cases = {
      {"synced videos without limit",
       [&](const Client& c) { return statusOf(c.SyncedVideos(ctx, {.ChannelYoutubeID = "UC1"})); },
       "/zentrisync/synced_videos", token + "&channel_youtube_id=UC1"},
      {"synced videos of a blank channel id",
       [&](const Client& c) { return statusOf(c.SyncedVideos(ctx, {.ChannelYoutubeID = "  ", .Limit = 5})); },
       "/zentrisync/synced_videos", token + "&channel_youtube_id=++&limit=5"},
      {"connected channels", [&](const Client& c) { return statusOf(c.ZentrisyncChannels(ctx)); },
       "/zentrisync/channels", token},
      {"unconnected channels", [&](const Client& c) { return statusOf(c.UnconnectedChannels(ctx)); },
       "/zentrisync/unconnected_channels", token},
      {"channel name, desired only",
       [&](const Client& c) { return c.UpdateChannelName(ctx, " UC1 ", " @fresh ", "  "); },
       "/zentrisync/update_channel", token + "&channel_youtube_id=UC1&desired_channel_name=%40fresh"},
      {"channel name with display name",
       [&](const Client& c) { return c.UpdateChannelName(ctx, "UC1", "@fresh", "Fresh Name"); },
       "/zentrisync/update_channel",
       token + "&channel_name=Fresh+Name&channel_youtube_id=UC1&desired_channel_name=%40fresh"},
      {"channel claim id", [&](const Client& c) { return c.UpdateChannelClaimID(ctx, " UC1 ", " abc123 "); },
       "/zentrisync/update_channel", token + "&channel_claim_id=abc123&channel_youtube_id=UC1"},
      {"insert synced video sends the values untrimmed",
       [&](const Client& c) {
         // The blanks around " v2 " survive as +v2+. They matter only to the required check, which
         // refuses a value made of nothing but white space.
         return c.InsertSyncedVideo(ctx, {.ChannelYoutubeID = "UC1", .VideoID = " v2 ", .ClaimID = " c2 "});
       },
       "/zentrisync/insert_synced_video", token + "&channel_youtube_id=UC1&claim_id=+c2+&video_id=+v2+"},
      {"remove synced video",
       [&](const Client& c) {
         // This succeeds only because v1 was seeded into the case's own fake; removing an unknown
         // video is refused by the server.
         return c.RemoveSyncedVideo(ctx, {.ChannelYoutubeID = "UC1", .VideoID = "v1"});
       },
       "/zentrisync/remove_synced_video", token + "&channel_youtube_id=UC1&video_id=v1"},
      {"manual uploads with a blank claim id",
       [&](const Client& c) {
         // The claim id is optional and trimmed before it is tested for emptiness: three blanks
         // leave nothing, so the field is missing from the form instead of being sent empty.
         return statusOf(c.ManualUploads(ctx, {.ChannelYoutubeID = " UC1 ", .ChannelClaimID = "   "}));
       },
       "/zentrisync/manual_uploads", token + "&channel_youtube_id=UC1"},
      {"manual uploads with a claim id",
       [&](const Client& c) {
         // With something left after trimming, " cl " goes out as cl, and its field sorts ahead of
         // channel_youtube_id.
         return statusOf(c.ManualUploads(ctx, {.ChannelYoutubeID = "UC1", .ChannelClaimID = " cl "}));
       },
       "/zentrisync/manual_uploads", token + "&channel_claim_id=cl&channel_youtube_id=UC1"},
      {"youtube auth, type as given and immediate sync false",
       [&](const Client& c) { return statusOf(c.StartYouTubeAuth(ctx, {.Type = " SYNC "})); }, "/yt/new",
       token + "&immediate_sync=false&type=+SYNC+"},
      {"youtube auth with every field",
       [&](const Client& c) {
         // Type is the first member here but the last field of the body, since sorting goes by
         // form name. The optional texts appear only when set, as the case before this one shows,
         // whereas immediate_sync is sent even when false. That case also shows that the check of
         // the type ignores case and blanks although " SYNC " is sent unchanged.
         return statusOf(c.StartYouTubeAuth(ctx, {.Type = "verify",
                                                  .Email = "a@b.example",
                                                  .DesiredCorvelChannelName = "@mine",
                                                  .ChannelLanguage = "de",
                                                  .ImmediateSync = true,
                                                  .ReturnURL = "zentri://zentrisync/channel-auth/42"}));
       },
       "/yt/new",
       token +
           "&channel_language=de&desired_corvel_channel_name=%40mine&email=a%40b.example&immediate_sync=true"
           "&return_url=zentri%3A%2F%2Fzentrisync%2Fchannel-auth%2F42&type=verify"},
  };
  // The case name is streamed into each check because a failure inside the loop would otherwise
  // not tell which row it came from.
  for (const Case& c : cases) {
    // A new fake for each case keeps calls() down to this case's request, and keeps the removal of
    // v1 or a rename of UC1 from changing what later cases find.
    fakes::SyncApiFake caseFake{std::string(kToken)};
    // SetUp seeds only the fixture's fake, so the same state is repeated here.
    caseFake.setChannels({{.ChannelID = "UC1"}});
    caseFake.setSyncedVideos("UC1", {{.ID = 1, .VideoID = "v1"}});
    // The fixture's client() would point at the fixture's fake, hence a client built by hand for
    // this one.
    Client client = NewClient({WithServer(caseFake.url()), WithZentrisyncToken(std::string(kToken))});
    base::Status status = c.call(client);
    // gtest evaluates the streamed text only when the expectation fails, so error() is not called
    // on a success.
    EXPECT_TRUE(status) << c.name << ": " << status.error().text();
    auto calls = caseFake.calls();
    // One call means one request, with no retry or extra lookup. It is an ASSERT because calls[0]
    // below needs an element; a failure ends the test and skips the remaining cases.
    ASSERT_EQ(calls.size(), 1u) << c.name;
    EXPECT_EQ(calls[0].path, c.path) << c.name;
    EXPECT_EQ(calls[0].body, c.body) << c.name;
    EXPECT_TRUE(caseFake.problems().empty()) << c.name;
  }
}

// Two styles of message are fixed here: the update calls report the bare reason, the other
// operations put "validation failed: " in front of it.
TEST_F(SyncApiOperationsTest, invalidInputIsRefusedWithItsOwnWordsBeforeAnyRequest) {
  struct Case {
    std::function<base::Status(const Client&)> call;
    // Compared with the whole error text, prefix included.
    std::string error;
  };
  // Only a truly empty id is refused by SyncedVideos; the request table has one of two blanks
  // going through. Its message also spells the field with blanks instead of underscores.
  const std::vector<Case> cases = {
      {[&](const Client& c) { return statusOf(c.SyncedVideos(ctx, {.ChannelYoutubeID = ""})); },
       "validation failed: channel youtube id is required"},
      {[&](const Client& c) {
         // The members are given by position: channel id, video id, claim id. A single blank
         // counts as missing.
         return c.InsertSyncedVideo(ctx, {" ", "v", "c"});
       },
       "validation failed: channel_youtube_id is required"},
      {[&](const Client& c) {
         return c.InsertSyncedVideo(ctx, {"UC1", "", "c"});
       },
       "validation failed: video_id is required"},
      {[&](const Client& c) {
         // A tab is white space too, so the check is not limited to blanks.
         return c.InsertSyncedVideo(ctx, {"UC1", "v", "\t"});
       },
       "validation failed: claim_id is required"},
      {[&](const Client& c) {
         return c.RemoveSyncedVideo(ctx, {"", "v"});
       },
       "validation failed: channel_youtube_id is required"},
      {[&](const Client& c) {
         // The channel id is valid here, so the message has to come from the check of the video
         // id.
         return c.RemoveSyncedVideo(ctx, {"UC1", " "});
       },
       "validation failed: video_id is required"},
      {[&](const Client& c) { return statusOf(c.ManualUploads(ctx, {.ChannelYoutubeID = "  "})); },
       "validation failed: channel_youtube_id is required"},
      {[&](const Client& c) { return statusOf(c.StartYouTubeAuth(ctx, {.Type = "synchronise"})); },
       "validation failed: type must be sync or verify"},
      {[&](const Client& c) { return c.UpdateChannelName(ctx, " ", "@x", ""); },
       "channel_youtube_id is required"},
      {[&](const Client& c) { return c.UpdateChannelName(ctx, "UC1", " ", " "); },
       "no fields were provided to update"},
      {[&](const Client& c) { return c.UpdateChannelName(ctx, "UC1", "", "Name"); },
       "channel_name can only be set when desired_channel_name is provided"},
      {[&](const Client& c) { return c.UpdateChannelClaimID(ctx, "", "claim"); },
       "channel_youtube_id is required"},
      {[&](const Client& c) { return c.UpdateChannelClaimID(ctx, "UC1", " "); },
       "channel_claim_id is required"},
  };
  // All cases share this client and the fixture's fake, which lets one count at the end cover the
  // whole table.
  Client c = client();
  for (const Case& testCase : cases) {
    base::Status status = testCase.call(c);
    // Has to stop the test on an unexpected success, because error() on the next line needs a
    // failed status.
    ASSERT_FALSE(status) << testCase.error;
    EXPECT_EQ(status.error().text(), testCase.error);
  }
  // Zero requests after every case ran shows that the refusals came from the client and not from
  // the server.
  EXPECT_EQ(fake.http().requestCount(), 0u);
}

// The first element fills the optional members or sets them to null; the second leaves several
// out. Together they show that null and absent both read as an empty optional, and that an unknown
// member is skipped.
TEST_F(SyncApiOperationsTest, syncedVideosReadTheServersMembers) {
  fake.script("/zentrisync/synced_videos", jsonBody(R"({"success": true, "error": null, "data": [
      {"id": 17, "youtube_data_id": 99, "video_id": "dQw4w9WgXcQ", "status": "failed",
       "failure_reason": "transcode error", "created_at": "2026-03-01T14:05:09Z",
       "updated_at": "2026-03-02T08:00:00.25+02:00", "size": 1048576, "metadata_version": null,
       "transferred": true, "publish_new_id": 5, "unknown_member": [1, 2]},
      {"id": 18, "video_id": "abc", "status": "published", "failure_reason": null,
       "created_at": "2026-03-01T14:05:09Z", "updated_at": "2026-03-01T14:05:09Z"}]})"));
  auto videos = client().SyncedVideos(ctx, {.ChannelYoutubeID = "UC1", .Limit = 14999});
  ASSERT_TRUE(videos) << videos.error().text();
  ASSERT_EQ(videos->size(), 2u);
  const SyncedVideo& failed = (*videos)[0];
  EXPECT_EQ(failed.ID, 17);
  EXPECT_EQ(failed.YoutubeDataID, 99);
  // The text form of a video is its video id.
  EXPECT_EQ(failed.String(), "dQw4w9WgXcQ");
  EXPECT_EQ(failed.Status, "failed");
  EXPECT_EQ(failed.FailureReason, std::optional<std::string>("transcode error"));
  EXPECT_EQ(base::formatRfc3339(failed.CreatedAt), "2026-03-01T14:05:09Z");
  // The offset of the reply is kept: the time is printed at +02:00, not turned into 06:00:00.25Z.
  // The fraction is printed without padding zeros, as .25.
  EXPECT_EQ(base::formatRfc3339(failed.UpdatedAt, base::TimeFraction::kNanos),
            "2026-03-02T08:00:00.25+02:00");
  EXPECT_EQ(failed.Size, std::optional<int64_t>(1048576));
  EXPECT_FALSE(failed.MetadataVersion.has_value());
  EXPECT_TRUE(failed.Transferred);
  EXPECT_EQ(failed.PublishNewID, std::optional<int64_t>(5));
  // An explicit null in the reply.
  EXPECT_FALSE((*videos)[1].FailureReason.has_value());
  // The second element has no size member at all, with the same outcome as null.
  EXPECT_FALSE((*videos)[1].Size.has_value());
}

// One bad time loses the whole list, including the valid first element, so a caller never gets a
// partial result from such a reply.
TEST_F(SyncApiOperationsTest, aSyncedVideoWithATimeThatIsNotRfc3339FailsTheWholeReply) {
  // The second time has a blank where RFC 3339 wants a T, and no zone.
  fake.script("/zentrisync/synced_videos", jsonBody(R"({"success": true, "data": [
      {"id": 1, "video_id": "a", "created_at": "2026-03-01T14:05:09Z"},
      {"id": 2, "video_id": "b", "created_at": "2026-03-01 14:05:09"}]})"));
  auto videos = client().SyncedVideos(ctx, {.ChannelYoutubeID = "UC1"});
  ASSERT_FALSE(videos);
  // The text gives the path to the bad value, counting elements from 0, so element 1 is the second
  // video. Only the start is compared, which leaves the wording after "parsing time" open.
  EXPECT_TRUE(videos.error().text().starts_with(
      "json: cannot decode: member \"data\": element 1: member \"created_at\": parsing time"))
      << videos.error().text();
  EXPECT_TRUE(logs->find("iapi unmarshal failure"));
}

TEST_F(SyncApiOperationsTest, channelListsReadTheServersMembers) {
  fake.script("/zentrisync/channels", jsonBody(R"({"success": true, "data": [
      {"channel_id": "UC1", "channel_name": "", "total_videos": 120, "total_subscribers": 5000,
       "desired_channel_name": "@mine", "channel_claim_id": "c0ffee", "public_key": "pk",
       "length_limit": 7200, "size_limit": 4096, "language": "en", "last_uploaded_video": "v9",
       "is_deleted_on_youtube": true}]})"));
  // The creation time of an unconnected channel is kept as plain text, so words that are no time
  // at all must pass, unlike the times of synced videos.
  fake.script("/zentrisync/unconnected_channels", jsonBody(R"({"success": true, "data": [
      {"channel_claim_id": "beef", "name": "@other", "created_at": "yesterday at noon",
       "thumbnail_url": "https://img.example/t.png", "title": "Other"}]})"));
  Client c = client();
  auto channels = c.ZentrisyncChannels(ctx);
  ASSERT_TRUE(channels) << channels.error().text();
  ASSERT_EQ(channels->size(), 1u);
  // Refers into channels, which therefore has to outlive the checks below.
  const ZentrisyncChannel& channel = channels->front();
  EXPECT_EQ(channel.ChannelID, "UC1");
  // An empty name stays empty; it is not filled in from desired_channel_name.
  EXPECT_EQ(channel.ChannelName, "");
  EXPECT_EQ(channel.TotalVideos, 120);
  EXPECT_EQ(channel.TotalSubscribers, 5000);
  EXPECT_EQ(channel.DesiredChannelName, "@mine");
  EXPECT_EQ(channel.ChannelClaimID, "c0ffee");
  EXPECT_EQ(channel.PublicKey, "pk");
  EXPECT_EQ(channel.LengthLimit, 7200);
  EXPECT_EQ(channel.SizeLimit, 4096);
  EXPECT_EQ(channel.Language, "en");
  EXPECT_EQ(channel.LastUploadedVideo, "v9");
  EXPECT_TRUE(channel.IsDeletedOnYoutube);

  auto unconnected = c.UnconnectedChannels(ctx);
  ASSERT_TRUE(unconnected) << unconnected.error().text();
  ASSERT_EQ(unconnected->size(), 1u);
  EXPECT_EQ(unconnected->front().ChannelClaimID, "beef");
  EXPECT_EQ(unconnected->front().Name, "@other");
  EXPECT_EQ(unconnected->front().CreatedAt, "yesterday at noon");
  EXPECT_EQ(unconnected->front().ThumbnailURL, "https://img.example/t.png");
  EXPECT_EQ(unconnected->front().Title, "Other");
}

TEST_F(SyncApiOperationsTest, manualUploadsReadTheCountAndTheClaims) {
  // The data member is an object here, where the list operations get an array.
  fake.script("/zentrisync/manual_uploads", jsonBody(R"({"success": true, "data":
      {"manual_upload_count": 2, "manual_uploads": [{"name": "first", "claim_id": "c1"},
                                                    {"name": "second", "claim_id": "c2"}]}})"));
  auto uploads = client().ManualUploads(ctx, {.ChannelYoutubeID = "UC1"});
  ASSERT_TRUE(uploads) << uploads.error().text();
  // The count is a member of its own in the reply, next to the list; here both say 2.
  EXPECT_EQ(uploads->ManualUploadCount, 2);
  ASSERT_EQ(uploads->ManualUploads.size(), 2u);
  EXPECT_EQ(uploads->ManualUploads[1].Name, "second");
  EXPECT_EQ(uploads->ManualUploads[1].ClaimID, "c2");
}

TEST_F(SyncApiOperationsTest, startYouTubeAuthReturnsTheAddressWithoutSurroundingWhiteSpace) {
  // Two blanks in front and a newline behind, so both ends and more than one kind of white space
  // are covered.
  fake.setAuthURL("  https://zentri.test/yt/authorize?id=7\n");
  auto address = client().StartYouTubeAuth(
      ctx, {.Type = "sync", .ImmediateSync = true, .ReturnURL = "zentri://zentrisync/channel-auth/7"});
  ASSERT_TRUE(address) << address.error().text();
  EXPECT_EQ(*address, "https://zentri.test/yt/authorize?id=7");
}

TEST_F(SyncApiOperationsTest, registryRefusalsCarryTheServersWordsVerbatim) {
  Client c = client();
  // The first insert has to succeed, since it creates the duplicate that the second one runs into.
  ASSERT_TRUE(c.InsertSyncedVideo(ctx, {"UC1", "v2", "claim2"}));
  auto again = c.InsertSyncedVideo(ctx, {"UC1", "v2", "claim2"});
  ASSERT_FALSE(again);
  EXPECT_TRUE(base::is(again.error(), ErrAPI));
  // text() puts "iapi error: " before the server's words, while the Message member checked below
  // holds them alone.
  EXPECT_EQ(again.error().text(), "iapi error: synced video already exists for video_id v2");

  ASSERT_TRUE(c.RemoveSyncedVideo(ctx, {"UC1", "v2"}));
  auto missing = c.RemoveSyncedVideo(ctx, {"UC1", "v2"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(base::as<APIError>(missing.error())->Message, "synced video not found");

  // Only the seeded v1 is left: the refused insert added no second v2, and the one removal took
  // the first.
  auto videos = c.SyncedVideos(ctx, {.ChannelYoutubeID = "UC1"});
  ASSERT_TRUE(videos);
  ASSERT_EQ(videos->size(), 1u);
  EXPECT_EQ(videos->front().VideoID, "v1");
}

TEST_F(SyncApiOperationsTest, channelUpdatesReachTheChannel) {
  Client c = client();
  // The two updates touch different fields, and the checks after both show that setting the claim
  // id left the names as they were.
  ASSERT_TRUE(c.UpdateChannelName(ctx, "UC1", "@fresh", "Fresh"));
  ASSERT_TRUE(c.UpdateChannelClaimID(ctx, "UC1", "c0ffee"));
  auto channels = c.ZentrisyncChannels(ctx);
  ASSERT_TRUE(channels);
  EXPECT_EQ(channels->front().DesiredChannelName, "@fresh");
  EXPECT_EQ(channels->front().ChannelName, "Fresh");
  EXPECT_EQ(channels->front().ChannelClaimID, "c0ffee");

  // UC404 is well formed but was never seeded, so the client lets it through and the refusal is
  // the server's.
  auto unknown = c.UpdateChannelClaimID(ctx, "UC404", "c0ffee");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(), "iapi error: channel not found");
}

TEST_F(SyncApiOperationsTest, aRefusedTokenIsAnAuthErrorFromAnyOperation) {
  // Extra options are placed after the fixture's own, so this token replaces kToken because the
  // later option wins.
  Client wrong = client({WithZentrisyncToken("revoked-token-123")});
  auto videos = wrong.SyncedVideos(ctx, {.ChannelYoutubeID = "UC1"});
  auto removed = wrong.RemoveSyncedVideo(ctx, {"UC1", "v1"});
  ASSERT_FALSE(videos);
  ASSERT_FALSE(removed);
  EXPECT_TRUE(base::is(videos.error(), ErrZentrisyncAuth));
  EXPECT_TRUE(base::is(removed.error(), ErrZentrisyncAuth));
  // v1 is still there, so the refused removal changed nothing on the server.
  EXPECT_EQ(fake.syncedVideos("UC1").size(), 1u);
}

TEST_F(SyncApiOperationsTest, authenticateZentrisyncGivesAClientForATokenThatOwnsTheChannel) {
  // Has the fake's address and the log but no token. The client made from it below reaches the
  // same fake, so the address carries over.
  Client anonymous = clientWithoutToken();
  auto authenticated = anonymous.AuthenticateZentrisync(ctx, std::string(kToken), "UC1");
  ASSERT_TRUE(authenticated) << authenticated.error().text();
  ASSERT_TRUE(authenticated->ZentrisyncChannels(ctx));
  EXPECT_TRUE(logs->find("zentrisync client authenticated successfully"));

  // Same token, but uc1 differs from UC1 in case and does not match. A good token without the
  // channel is still an auth error.
  auto notOwned = anonymous.AuthenticateZentrisync(ctx, std::string(kToken), "uc1");
  ASSERT_FALSE(notOwned);
  EXPECT_EQ(notOwned.error().text(), "zentrisync auth error: channel not found");
  EXPECT_TRUE(base::is(notOwned.error(), ErrZentrisyncAuth));

  // With a bad token the message speaks of the token, although the channel id is a valid one.
  auto refused = anonymous.AuthenticateZentrisync(ctx, "bad-token-000", "UC1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "zentrisync auth error: token authentication failed");
  EXPECT_FALSE(anonymous.ZentrisyncChannels(ctx)) << "the client it came from stays without a token";
}

}  // namespace
}  // namespace iaping
