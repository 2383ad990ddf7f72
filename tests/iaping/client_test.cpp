/*
 * Runs the client against a fake API server and checks three things: the form bodies sent, the
 * value or error returned, and the log records written. A typical test scripts the reply for one
 * path, calls an operation and compares the outcome. The fixture supplies the fake, the context,
 * the captured logs and a ready client. Several tests compare the complete list of sent bodies or
 * the total number of requests, so an additional call in such a test changes its result.
 */
#include "iaping/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/http/errors.h"
#include "iaping/sync_api_test_fixture.h"
#include "support/wait_for.h"

namespace iaping {
namespace {

using fakes::Reply;
using std::chrono_literals::operator""ms;

Reply jsonBody(std::string body, int status = 200) {
  return Reply{.status = status, .headers = {{"Content-Type", "application/json"}}, .body = std::move(body)};
}

class SyncApiClientTest : public SyncApiTest {};

// The token must go out in plain text in the body and yet appear masked in the log, so both sides
// are checked for the same call.
TEST_F(SyncApiClientTest, syncedVideosSendsExactlyItsFormBodyWhileTheLogMasksTheToken) {
  auto videos = client().SyncedVideos(ctx, {.ChannelYoutubeID = "UCabc", .Limit = 14999});
  ASSERT_TRUE(videos) << videos.error().text();

  // Comparing the whole vector also proves that exactly one request was made and fixes the order
  // of the parameters.
  EXPECT_EQ(bodiesSent(), std::vector<std::string>{
                              "access_token=zs_live.0123456789abcdef&channel_youtube_id=UCabc&limit=14999"});
  // The text after << is evaluated only when the check fails, which is when problems() has a front
  // element. The error().text() messages in these tests rely on the same rule.
  EXPECT_TRUE(fake.problems().empty()) << fake.problems().front();
  auto performed = logs->find("iapi call performed");
  ASSERT_TRUE(performed);
  EXPECT_EQ(performed->text("path"), "/zentrisync/synced_videos");
  EXPECT_EQ(performed->text("params.access_token"), "****");
  EXPECT_EQ(performed->text("params.channel_youtube_id"), "UCabc");
  EXPECT_EQ(performed->text("params.limit"), "14999");
  expectTokenNeverLogged();
}

TEST_F(SyncApiClientTest, everyParameterNamedLikeATokenIsMaskedInTheLog) {
  // The added parameter shows that masking is not tied to the single name access_token.
  auto channels = client({WithExtraParam("refresh_token", "refresh-secret-value")}).ZentrisyncChannels(ctx);
  ASSERT_TRUE(channels) << channels.error().text();
  auto performed = logs->find("iapi call performed");
  ASSERT_TRUE(performed);
  EXPECT_EQ(performed->text("params.refresh_token"), "****");
  EXPECT_EQ(performed->text("params.access_token"), "****");
}

TEST_F(SyncApiClientTest, aServerFailureGivesAnErrorCarryingTheStatus) {
  // The body claims success on purpose: with status 503 the client must report the status and not
  // believe the envelope.
  fake.script("/zentrisync/channels", jsonBody(R"({"success": true, "data": []})", 503));
  auto channels = client().ZentrisyncChannels(ctx);
  ASSERT_FALSE(channels);
  EXPECT_EQ(channels.error().text(), "server returned non-OK status: 503");
  auto failure = logs->find("iapi server failure");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->text("error_code"), "503");
}

TEST_F(SyncApiClientTest, aJsonEnvelopeWithAClientErrorStatusIsEvaluatedLikeASuccessStatus) {
  // Unlike the 503 case, a 404 with a readable envelope is judged by the envelope alone, so the
  // call succeeds and hands out the data.
  fake.script("/zentrisync/channels", jsonBody(R"({"success": true, "data": [{"channel_id": "UC1"}]})", 404));
  auto channels = client().ZentrisyncChannels(ctx);
  ASSERT_TRUE(channels) << channels.error().text();
  ASSERT_EQ(channels->size(), 1u);
  EXPECT_EQ(channels->front().ChannelID, "UC1");
}

TEST_F(SyncApiClientTest, theEnvelopeDecidesBetweenDataAndWhichError) {
  struct Case {
    std::string body;
    std::string errorText;  // empty: success
    bool isAPIError = false;
    bool isAuthError = false;
  };
  // A null error counts as absent, but an empty string is an error even beside "success": true.
  // The authentication text must match exactly: capitals or a trailing space turn it into a plain
  // API error.
  const std::vector<Case> cases = {
      {R"({"success": true, "error": null, "data": [{"channel_id": "UC1"}]})", ""},
      {R"({"success": true})", ""},
      {R"({"success": true, "error": "", "data": []})", "iapi error: ", true},
      {R"({"success": false})", "request failed"},
      {R"({"success": false, "error": "quota exceeded"})", "iapi error: quota exceeded", true},
      {R"({"success": false, "error": "token authentication failed"})",
       "zentrisync auth error: token authentication failed", true, true},
      {R"({"success": true, "error": "token authentication failed"})",
       "zentrisync auth error: token authentication failed", true, true},
      {R"({"success": false, "error": "Token Authentication Failed"})",
       "iapi error: Token Authentication Failed", true},
      {R"({"success": false, "error": "token authentication failed "})",
       "iapi error: token authentication failed ", true},
  };
  for (const Case& c : cases) {
    // The same path is scripted anew in every round, so each call gets the body of its own case.
    fake.script("/zentrisync/channels", jsonBody(c.body));
    auto channels = client().ZentrisyncChannels(ctx);
    if (c.errorText.empty()) {
      EXPECT_TRUE(channels) << c.body << ": " << channels.error().text();
      continue;
    }
    // This has to end the test rather than just note the failure, because the lines below read the
    // error.
    ASSERT_FALSE(channels) << c.body;
    const base::Error& err = channels.error();
    EXPECT_EQ(err.text(), c.errorText) << c.body;
    EXPECT_EQ(base::is(err, ErrAPI), c.isAPIError) << c.body;
    EXPECT_EQ(base::is(err, ErrZentrisyncAuth), c.isAuthError) << c.body;
    // ErrRequestFailed is expected exactly when the envelope names no error. Among the failing
    // cases that is only the bare "success": false.
    EXPECT_EQ(base::is(err, ErrRequestFailed), !c.isAPIError) << c.body;
    // An auth error matches both ErrAPI and ErrZentrisyncAuth with is(), yet as() must find it
    // only under its own type, with the API details in its API field.
    if (c.isAuthError) {
      ASSERT_NE(base::as<ZentrisyncAuthError>(err), nullptr);
      EXPECT_EQ(base::as<ZentrisyncAuthError>(err)->API.Message, "token authentication failed");
      EXPECT_EQ(base::as<APIError>(err), nullptr) << "an auth error is not handed out as a plain API error";
    } else if (c.isAPIError) {
      ASSERT_NE(base::as<APIError>(err), nullptr);
      // Message holds the server's text without the prefix, so for the empty error the sum is just
      // "iapi error: ".
      EXPECT_EQ("iapi error: " + base::as<APIError>(err)->Message, c.errorText);
    }
  }
}

TEST_F(SyncApiClientTest, anEnvelopeWithoutDataGivesTheZeroPayload) {
  // Success without data is no error; the caller gets the payload type's zero value, here an empty
  // string.
  fake.script("/yt/new", jsonBody(R"({"success": true})"));
  auto address = client().StartYouTubeAuth(ctx, {.Type = "sync"});
  ASSERT_TRUE(address) << address.error().text();
  EXPECT_EQ(*address, "");
}

TEST_F(SyncApiClientTest, aReplyThatIsNotJsonFailsWithTheDecodingErrorAndLogsTheBodyCutShort) {
  // The page is 6 + 5000 + 7 = 5013 bytes long, the full size that the shortened log entry has to
  // report.
  std::string page = "<html>" + std::string(5000, 'x') + "</html>";
  fake.script("/zentrisync/channels", Reply{.status = 404, .body = page});
  auto channels = client().ZentrisyncChannels(ctx);
  ASSERT_FALSE(channels);
  // With a body that is not JSON, the 404 itself is not reported; the decoding error is what the
  // caller sees.
  EXPECT_TRUE(channels.error().text().starts_with("json: invalid syntax")) << channels.error().text();

  auto failure = logs->find("iapi unmarshal failure");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->text("err"), channels.error().text());
  std::string logged = failure->text("response_body");
  EXPECT_TRUE(logged.starts_with("<html>xxx"));
  // The bound leaves room for the kept start and the size note without fixing the exact cut.
  EXPECT_LT(logged.size(), 600u);
  EXPECT_TRUE(logged.ends_with("... (5013 bytes)")) << logged;
  // A reply that could not be decoded is logged as a failure only, not as a performed call too.
  EXPECT_FALSE(logs->find("iapi call performed"));
}

TEST_F(SyncApiClientTest, aShortUndecodableBodyIsLoggedWhole) {
  // This is valid JSON, but success is a string where a boolean is needed, so decoding still
  // fails. At this length the body is logged without a size note.
  fake.script("/zentrisync/channels", jsonBody(R"({"success": "yes"})"));
  auto channels = client().ZentrisyncChannels(ctx);
  ASSERT_FALSE(channels);
  auto failure = logs->find("iapi unmarshal failure");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->text("response_body"), R"({"success": "yes"})");
}

TEST_F(SyncApiClientTest, aValidationFailureReturnsBeforeAnyRequestIsSent) {
  auto inserted =
      client().InsertSyncedVideo(ctx, {.ChannelYoutubeID = "UC1", .VideoID = "v1", .ClaimID = "  "});
  ASSERT_FALSE(inserted);
  EXPECT_EQ(inserted.error().text(), "validation failed: claim_id is required");
  EXPECT_EQ(fake.http().requestCount(), 0u);
}

TEST_F(SyncApiClientTest, aClientWithoutTokenRefusesEveryOperationBeforeAnyRequest) {
  Client tokenless = clientWithoutToken();
  // statusOf() reduces the different result types to a plain status so that all operations fit in
  // one list. Some get empty parameters on purpose: they must still report the missing token, so
  // that check has to come before validation.
  std::vector<std::function<base::Status()>> operations = {
      [&] { return statusOf(tokenless.SyncedVideos(ctx, {.ChannelYoutubeID = "UC1"})); },
      [&] { return statusOf(tokenless.ZentrisyncChannels(ctx)); },
      [&] { return statusOf(tokenless.UnconnectedChannels(ctx)); },
      [&] { return tokenless.UpdateChannelName(ctx, "UC1", "@name", ""); },
      [&] { return tokenless.UpdateChannelClaimID(ctx, "UC1", "claim"); },
      [&] { return tokenless.InsertSyncedVideo(ctx, {}); },
      [&] { return tokenless.RemoveSyncedVideo(ctx, {}); },
      [&] { return statusOf(tokenless.ManualUploads(ctx, {})); },
      [&] { return statusOf(tokenless.StartYouTubeAuth(ctx, {.Type = "sync"})); },
  };
  for (size_t i = 0; i < operations.size(); ++i) {
    base::Status status = operations[i]();
    ASSERT_FALSE(status) << "operation " << i;
    EXPECT_TRUE(base::is(status.error(), ErrTokenNotProvided)) << "operation " << i;
    EXPECT_EQ(status.error().text(), "authentication token is not provided");
  }
  EXPECT_EQ(fake.http().requestCount(), 0u);
}

TEST_F(SyncApiClientTest, anEmptyTokenStillCountsAsGiven) {
  // An empty token that was set differs from no token: the request is sent with "access_token="
  // and the refusal comes back from the server as an auth error.
  auto channels = NewClient({WithServer(fake.url()), WithZentrisyncToken("")}).ZentrisyncChannels(ctx);
  ASSERT_FALSE(channels);
  EXPECT_TRUE(base::is(channels.error(), ErrZentrisyncAuth)) << channels.error().text();
  EXPECT_EQ(bodiesSent(), std::vector<std::string>{"access_token="});
}

TEST_F(SyncApiClientTest, clonesSendTheirOwnTokensAndLeaveTheOriginalAlone) {
  Client original = client();
  Client first = original.Clone({WithZentrisyncToken("first-token")});
  Client second = original.Clone({WithZentrisyncToken("second-token")});
  (void)first.ZentrisyncChannels(ctx);
  (void)second.ZentrisyncChannels(ctx);
  // The original is called last, so a token leaking from a clone into it would show in the third
  // body. The clones' results are ignored because only what they sent matters here.
  ASSERT_TRUE(original.ZentrisyncChannels(ctx));
  EXPECT_EQ(bodiesSent(), (std::vector<std::string>{"access_token=first-token", "access_token=second-token",
                                                    "access_token=zs_live.0123456789abcdef"}));
}

TEST_F(SyncApiClientTest, withServerRemovesOneTrailingSlashOnly) {
  // One slash is removed and no more: two become one. An explicitly empty address stays empty
  // instead of falling back to the default.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://api.example/", "https://api.example"},
      {"https://api.example//", "https://api.example/"},
      {"https://api.example", "https://api.example"},
      {"", ""},
  };
  for (const auto& [given, kept] : cases) {
    EXPECT_EQ(NewClient({WithServer(given)}).server(), kept) << given;
  }
  EXPECT_EQ(NewClient().server(), kDefaultServer);
}

TEST_F(SyncApiClientTest, aServerAddressEndingInTwoSlashesIsJoinedToThePathAsIs) {
  // The address ends in two slashes and loses one; the other meets the path's own leading slash,
  // giving "//zentrisync/channels". That path needs its own route in the fake.
  fake.http().on("POST", "//zentrisync/channels", fakes::envelopeReply(base::Json::array()));
  auto channels = NewClient({WithServer(fake.url("//")), WithZentrisyncToken("t")}).ZentrisyncChannels(ctx);
  ASSERT_TRUE(channels) << channels.error().text();
  EXPECT_EQ(fake.http().requests().front().path, "//zentrisync/channels");
}

TEST_F(SyncApiClientTest, withTimeoutBoundsEachRequestAndIgnoresDurationsBelowOneNanosecond) {
  fake.script("/zentrisync/channels", Reply{.ending = Reply::Ending::stallBeforeHead});
  auto started = std::chrono::steady_clock::now();
  // The zero and negative values come after 150ms, so they would replace it if they were not
  // ignored. The call can then only end in time if the first value still holds.
  auto channels = client({WithTimeout(150ms), WithTimeout(base::Duration::zero()), WithTimeout(-1ms)})
                      .ZentrisyncChannels(ctx);
  auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(channels);
  EXPECT_TRUE(http::isNetworkTimeout(channels.error())) << channels.error().text();
  // The limit is far above 150ms to tolerate a slow machine while still showing that the call did
  // not wait on the stalled reply.
  EXPECT_LT(elapsed, std::chrono::seconds(3));
  auto failed = logs->find("iapi request failed");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text("err"), channels.error().text());
}

TEST_F(SyncApiClientTest, endingTheContextEndsTheRequestWithTheContextsError) {
  fake.script("/zentrisync/channels", Reply{.ending = Reply::Ending::stallBeforeHead});
  auto [callCtx, cancel] = base::withCancel(ctx);
  std::jthread canceller([&, cancel = cancel] {
    // Waiting until the server has counted the request makes the cancellation hit a call in
    // flight, not one that has yet to start.
    testing_support::waitFor([&] { return fake.http().requestCount() == 1; });
    cancel();
  });
  auto channels = client().ZentrisyncChannels(callCtx);
  ASSERT_FALSE(channels);
  // The caller must be able to recognise its own cancellation, so the error has to match the
  // context's and not be just some network failure.
  EXPECT_TRUE(base::is(channels.error(), base::ErrCanceled)) << channels.error().text();
}

TEST_F(SyncApiClientTest, newClientLogsTheServerItWillUse) {
  (void)client();
  // Creating the client is enough to write this record; no operation is called.
  auto created = logs->find("iapi client initialized");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->text("server"), fake.url());
}

TEST_F(SyncApiClientTest, oneClientServesSeveralThreadsAtOnce) {
  fake.setSyncedVideos("UC1", {{.ID = 1, .VideoID = "v1"}});
  // The client is const and shared without a lock, so the call has to be usable from several
  // threads on one object.
  const Client shared = client();
  constexpr int kThreads = 6;
  constexpr int kCallsEach = 4;
  std::atomic<int> succeeded{0};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kCallsEach; ++i) {
          auto videos = shared.SyncedVideos(ctx, {.ChannelYoutubeID = "UC1", .Limit = 10});
          // The threads only count successes; the checks are made once, on the test's own thread.
          if (videos && videos->size() == 1) succeeded.fetch_add(1);
        }
      });
    }
  }
  EXPECT_EQ(succeeded.load(), kThreads * kCallsEach);
  // Six threads with four calls each must give 24 both here and above, so no request was lost,
  // repeated or answered with another result size.
  EXPECT_EQ(fake.calls().size(), static_cast<size_t>(kThreads * kCallsEach));
}

}  // namespace
}  // namespace iaping
