#include "vclient/client.h"

#include <gtest/gtest.h>

#include "base/log/capturing_handler.h"
#include "fakes/upload_service_fake.h"

namespace vclient {
namespace {

using fakes::Reply;

constexpr std::string_view kAccountToken = "acct-token";

apitypes::Upload upload(std::string channel, std::string video, apitypes::UploadStatus status) {
  return {.ID = 1, .Status = std::move(status), .ChannelID = std::move(channel), .VideoID = std::move(video)};
}

class UploadServiceClientTest : public ::testing::Test {
 protected:
  // A client for the fake with the credential of `channel`, then `extra`.
  Client client(std::string_view channel, std::vector<Option> extra = {}) {
    std::vector<Option> options{WithServer(fake.url()),
                                WithAuthToken(std::string(kAccountToken) + ":" + std::string(channel)),
                                WithUserAgent(UserAgentFor(" 1.4.2\n")), WithLogger(base::log::Logger(logs))};
    options.insert(options.end(), extra.begin(), extra.end());
    return New(options);
  }

  fakes::UploadServiceFake fake{std::string(kAccountToken)};
  std::shared_ptr<base::log::CapturingHandler> logs = std::make_shared<base::log::CapturingHandler>();
  base::Context ctx = base::Context::background();
};

TEST_F(UploadServiceClientTest, listUploadsSendsThePathTheBearerCredentialAndTheUserAgent) {
  fake.addUpload(upload("UCabc123", "vid1", apitypes::UploadStatusProcessed));
  auto uploads = client("UCabc123").ListUploads(ctx, "UCabc123");
  ASSERT_TRUE(uploads) << uploads.error().text();
  ASSERT_EQ(uploads->List().size(), 1u);
  EXPECT_EQ(uploads->List()[0].String(), "vid1");

  auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/v1/uploads/UCabc123/");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer YWNjdC10b2tlbjpVQ2FiYzEyMw==");
  EXPECT_EQ(requests[0].header("User-Agent"), "ZentriSync/1.4.2 (linux_amd64)");
  EXPECT_TRUE(fake.problems().empty());
  auto fetched = logs->find("uploads fetched");
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->text("count"), "1");
}

TEST_F(UploadServiceClientTest, anEmptyChannelIdListsEverythingTheCredentialSees) {
  fake.addUpload(upload("UCabc123", "vid1", apitypes::UploadStatusCreated));
  auto uploads = client("UCabc123").ListUploads(ctx, "");
  ASSERT_TRUE(uploads) << uploads.error().text();
  EXPECT_EQ(uploads->List().size(), 1u);
  EXPECT_EQ(fake.requests().at(0).path, "/v1/uploads/");
}

TEST_F(UploadServiceClientTest, aChannelIdIsPercentEncodedIntoOneSegment) {
  fake.addChannel("UC/x?y");
  auto uploads = client("UC/x?y").ListUploads(ctx, "UC/x?y");
  ASSERT_TRUE(uploads) << uploads.error().text();
  EXPECT_EQ(fake.requests().at(0).path, "/v1/uploads/UC%2Fx%3Fy/");
}

TEST_F(UploadServiceClientTest, aBaseAddressEndingInSlashIsJoinedUnchanged) {
  fake.http().on("GET", "//v1/uploads/UC1/", Reply{.status = 200, .body = R"({"data": []})"});
  auto uploads = client("UC1", {WithServer(fake.url("/"))}).ListUploads(ctx, "UC1");
  ASSERT_TRUE(uploads) << uploads.error().text();
  EXPECT_EQ(fake.requests().at(0).path, "//v1/uploads/UC1/");
}

TEST_F(UploadServiceClientTest, aFailedListingGivesAnAPIErrorEndingInTheTrimmedBody) {
  struct Case {
    Reply reply;
    std::string text;
  };
  const std::vector<Case> cases = {
      {Reply{.status = 404, .body = "  channel unknown \n"},
       "api request failed: GET /uploads/UC1/ returned status 404: channel unknown"},
      {Reply{.status = 404}, "api request failed: GET /uploads/UC1/ returned status 404"},
      {Reply{.status = 503, .body = "\n\t "}, "api request failed: GET /uploads/UC1/ returned status 503"},
      {Reply{.status = 201, .body = R"({"data": []})"},
       R"(api request failed: GET /uploads/UC1/ returned status 201: {"data": []})"},
  };
  for (const Case& c : cases) {
    fake.scriptListing("UC1", c.reply);
    auto uploads = client("UC1").ListUploads(ctx, "UC1");
    ASSERT_FALSE(uploads) << c.text;
    EXPECT_EQ(uploads.error().text(), c.text);
    const APIError* details = base::as<APIError>(uploads.error());
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->Method, "GET");
    EXPECT_EQ(details->Path, "/uploads/UC1/");
    EXPECT_EQ(details->StatusCode, c.reply.status);
    EXPECT_EQ(details->Body, c.reply.body);
  }
}

TEST_F(UploadServiceClientTest, aCredentialForAnotherChannelIsRefusedByTheService) {
  fake.addChannel("UC1");
  auto uploads = client("UC2").ListUploads(ctx, "UC1");
  ASSERT_FALSE(uploads);
  EXPECT_EQ(base::as<APIError>(uploads.error())->StatusCode, 401);
  EXPECT_EQ(uploads.error().text(),
            "api request failed: GET /uploads/UC1/ returned status 401: unauthorized");
}

TEST_F(UploadServiceClientTest, aListingReplyDecodesOrFailsAsAWhole) {
  struct Case {
    std::string body;
    size_t count;  // of records when it decodes
    bool decodes;
  };
  const std::vector<Case> cases = {
      {R"({"data": null})", 0, true},
      {R"({})", 0, true},
      {R"({"data": [{"id": 1}, {"id": 2}]})", 2, true},
      {R"(<html>oops</html>)", 0, false},
      {R"({"data": [{"id": 2147483648}]})", 0, false},
      {R"({"data": [{"created_at": "not a time"}]})", 0, false},
  };
  for (const Case& c : cases) {
    fake.scriptListing("UC1", Reply{.status = 200, .body = c.body});
    auto uploads = client("UC1").ListUploads(ctx, "UC1");
    if (c.decodes) {
      ASSERT_TRUE(uploads) << c.body << ": " << uploads.error().text();
      EXPECT_EQ(uploads->List().size(), c.count) << c.body;
    } else {
      ASSERT_FALSE(uploads) << c.body;
      EXPECT_TRUE(uploads.error().text().starts_with("failed to unmarshal uploads response: json: "))
          << uploads.error().text();
    }
  }
}

TEST_F(UploadServiceClientTest, uploadRecordsReadEveryMember) {
  fake.scriptListing("UC1", Reply{.status = 200, .body = R"({"data": [{
      "id": 42, "created_at": "2026-03-01T14:05:09.123+01:00", "status": "synchronizing",
      "channel_id": "UC1", "video_id": "vid42", "storage_key": "uploads/UC1/vid42.zip",
      "size": 5368709120, "checksum_sha256": "ab12", "extra": true}]})"});
  auto uploads = client("UC1").ListUploads(ctx, "UC1");
  ASSERT_TRUE(uploads) << uploads.error().text();
  const apitypes::Upload& u = uploads->List().at(0);
  EXPECT_EQ(u.ID, 42);
  EXPECT_EQ(base::formatRfc3339(u.CreatedAt, base::TimeFraction::kNanos), "2026-03-01T14:05:09.123+01:00");
  EXPECT_EQ(u.Status, apitypes::UploadStatusSynchronizing);
  EXPECT_EQ(u.ChannelID, "UC1");
  EXPECT_EQ(u.VideoID, "vid42");
  EXPECT_EQ(u.StorageKey, "uploads/UC1/vid42.zip");
  EXPECT_EQ(u.Size, 5368709120);
  EXPECT_EQ(u.ChecksumSHA256, "ab12");
}

TEST_F(UploadServiceClientTest, withoutAuthTokenBothOperationsRefuseBeforeAnyRequest) {
  Client anonymous = New({WithServer(fake.url())});
  auto uploads = anonymous.ListUploads(ctx, "UC1");
  auto deleted = anonymous.DeleteUpload(ctx, upload("UC1", "v1", apitypes::UploadStatusCreated));
  ASSERT_FALSE(uploads);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(uploads.error().text(), "auth token required");
  EXPECT_TRUE(base::is(deleted.error(), ErrAuthTokenRequired));
  EXPECT_EQ(fake.http().requestCount(), 0u);
}

TEST_F(UploadServiceClientTest, withoutUserAgentNoUserAgentIsSent) {
  fake.addChannel("UC1");
  Client plain = New({WithServer(fake.url()), WithAuthToken("acct-token:UC1")});
  ASSERT_TRUE(plain.ListUploads(ctx, "UC1"));
  EXPECT_FALSE(fake.requests().at(0).header("User-Agent").has_value());
}

TEST_F(UploadServiceClientTest, anEndedContextGivesTheTransportErrorWrapped) {
  auto [callCtx, cancel] = base::withCancel(ctx);
  cancel();
  fake.addChannel("UC1");
  auto uploads = client("UC1").ListUploads(callCtx, "UC1");
  ASSERT_FALSE(uploads);
  EXPECT_TRUE(uploads.error().text().starts_with("failed to execute request: ")) << uploads.error().text();
  EXPECT_TRUE(base::is(uploads.error(), base::ErrCanceled));
}

TEST_F(UploadServiceClientTest, deleteUploadRemovesTheRecordOrReportsTheStatus) {
  fake.addUpload(upload("UC1", "v/1", apitypes::UploadStatusTerminated));
  Client c = client("UC1");
  ASSERT_TRUE(c.DeleteUpload(ctx, upload("UC1", "v/1", apitypes::UploadStatusTerminated)));
  EXPECT_EQ(fake.requests().at(0).method, "DELETE");
  EXPECT_EQ(fake.requests().at(0).path, "/v1/uploads/UC1/v%2F1");
  EXPECT_TRUE(fake.uploads("UC1").empty());
  EXPECT_TRUE(logs->find("upload deleted"));

  auto again = c.DeleteUpload(ctx, upload("UC1", "v/1", apitypes::UploadStatusTerminated));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(),
            "api request failed: DELETE /uploads/UC1/v%2F1 returned status 404: upload not found");
}

TEST_F(UploadServiceClientTest, downloadIsRefusedWithoutAnObjectStorageClient) {
  auto manifest = client("UC1").Download(ctx, upload("UC1", "v1", apitypes::UploadStatusProcessed), "unused");
  ASSERT_FALSE(manifest);
  EXPECT_EQ(manifest.error().text(), "s3 client not provided");
  EXPECT_EQ(fake.http().requestCount(), 0u);
}

TEST_F(UploadServiceClientTest, newLogsTheEndpointAndPrefix) {
  (void)client("UC1");
  auto created = logs->find("vessor client created");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->text("endpoint"), fake.url());
  EXPECT_EQ(created->text("prefix"), "/v1");
  EXPECT_EQ(New().server(), kDefaultServer);
}

TEST(UserAgentTest, namesTheVersionAndThisBuildsPlatform) {
  EXPECT_EQ(UserAgentFor("2.0.1"), "ZentriSync/2.0.1 (linux_amd64)");
  EXPECT_EQ(UserAgentFor(" \t"), "ZentriSync/unknown (linux_amd64)");
}

}  // namespace
}  // namespace vclient
