/*
 * Takes uploads from creation to the last chunk against a fake tus service that can be told to
 * fail. A typical test writes a package, queues faults, starts Upload and drains the stream it
 * returns, then compares the stored bytes, the recorded requests and the logged waits. Time is the
 * fixture's fake clock, so an upload that backs off needs autoAdvance or it sleeps for good. The
 * transfer runs beside the test, and two readers further down stop it at a known byte or count
 * what it reads.
 */
#include "storage/tus_storage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/hash.h"
#include "storage/throttled_read_seeker.h"
#include "storage/tus_errors.h"
#include "storage/tus_fixture.h"
#include "storage/tus_metadata.h"
#include "support/wait_for.h"

namespace storage {
namespace {

using fakes::TusFault;
using testing::drain;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TusFixture;

// The same size as the default of storage(), so the offsets expected below hold with and without
// an explicit chunk size.
constexpr int64_t kChunk = 64 * 1024;

std::string sha256(const std::string& s) { return base::hashBytes(base::HashAlgorithm::kSha256, s)->hex(); }

// Takes the body bytes the fake recorded for each PATCH in order of arrival, broken requests
// included, so the sum shows whether anything was sent twice.
std::vector<int64_t> patchSizes(const fakes::TusFake& fake) {
  std::vector<int64_t> sizes;
  for (const auto& r : fake.requests("PATCH")) sizes.push_back(r.bodyBytes);
  return sizes;
}

// A PATCH without the header shows up as "?" and fails the comparison instead of going unnoticed.
std::vector<std::string> patchOffsets(const fakes::TusFake& fake) {
  std::vector<std::string> offsets;
  for (const auto& r : fake.requests("PATCH")) offsets.push_back(r.header("Upload-Offset").value_or("?"));
  return offsets;
}

class TusStorageTest : public TusFixture {
 protected:
  // Depends on `data`, so package() has to run first.
  packer::Checksum knownChecksum() const { return {static_cast<int64_t>(data.size()), sha256(data)}; }
};

TEST_F(TusStorageTest, createsWithCredentialAndMetadataAndSendsChunks) {
  // 204800 bytes: three full chunks and a rest of 8192, to show that the last PATCH is not padded.
  auto file = package(3 * kChunk + 8192);
  auto s = storage();
  auto started = s.Upload(base::Context::background(), file, "UCchannel", "vid123", "vid123.zip", "");
  ASSERT_TRUE(started) << started.error().text();
  EXPECT_EQ(started->id, "up1");
  auto done = drain(*started->stream);
  ASSERT_TRUE(done.gotValue) << (done.error ? done.error->text() : "");
  EXPECT_TRUE(fake.upload("up1")->data == data);

  auto options = fake.requests("OPTIONS");
  ASSERT_EQ(options.size(), 1u);
  // The capabilities request goes out without the protocol version that the creation carries, but
  // it does carry the credential, as the loop over all requests below checks.
  EXPECT_FALSE(options[0].header("Tus-Resumable"));
  auto posts = fake.requests("POST");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].header("Tus-Resumable"), "1.0.0");
  EXPECT_EQ(posts[0].header("Authorization"), std::string("Bearer ") + testing::kCredential);
  EXPECT_EQ(posts[0].header("Upload-Length"), std::to_string(data.size()));
  // The creation announces the length and sends no data; the bytes come with the first PATCH.
  EXPECT_EQ(posts[0].header("Content-Length"), "0");
  // The checksum in the metadata is the one Upload computed itself, as no digest was given, and
  // the version is the one the fixture passes to NewTusStorage.
  auto metadata = decodeTusMetadata(posts[0].header("Upload-Metadata").value_or(""));
  EXPECT_EQ(metadata, (TusMetadata{{"channel_id", "UCchannel"},
                                   {"video_id", "vid123"},
                                   {"artifact_id", "vid123.zip"},
                                   {"checksum_sha256", sha256(data)},
                                   {"app_version", "1.4.0"},
                                   {"app_platform", "linux_amd64"}}));
  for (const auto& r : fake.requests()) EXPECT_TRUE(r.header("Authorization")) << r.method;
  for (const auto& r : fake.requests("PATCH")) {
    EXPECT_EQ(r.header("Content-Type"), "application/offset+octet-stream");
  }
  EXPECT_THAT(patchSizes(fake), ElementsAre(kChunk, kChunk, kChunk, 8192));
  EXPECT_THAT(patchOffsets(fake), ElementsAre("0", "65536", "131072", "196608"));
}

TEST_F(TusStorageTest, progressEndsAtTheWholeSizeBeforeTheResult) {
  auto file = package(2 * kChunk);
  auto started = storage().Upload(base::Context::background(), file, "UC", "v", "v.zip", "");
  ASSERT_TRUE(started);
  auto done = drain(*started->stream);
  ASSERT_TRUE(done.gotValue);
  ASSERT_GE(done.events.size(), 2u);
  const auto& last = done.events.back();
  EXPECT_EQ(last.Type, async::EventType::kResult);
  EXPECT_EQ(*last.Value, "");
  // The event just before the result must be a progress event for the full 131072 bytes, with the
  // percentage as a fraction up to 1.0. Otherwise a display could stop short of the end.
  const auto& final = done.events[done.events.size() - 2];
  ASSERT_EQ(final.Type, async::EventType::kProgress);
  EXPECT_DOUBLE_EQ(final.Progress->Percentage, 1.0);
  EXPECT_EQ(final.Progress->UploadedBytes, 2 * kChunk);
  EXPECT_EQ(final.Progress->TotalBytes, 2 * kChunk);
}

TEST_F(TusStorageTest, droppedConnectionResumesFromTheServiceOffsetWithoutResending) {
  auto file = package(4 * kChunk);
  fake.inject({.kind = TusFault::Kind::kDropInBody, .method = "PATCH"});  // nothing kept
  // The back-off after the drop sleeps on the fake clock, and without this helper the drain below
  // would never return.
  autoAdvance();
  auto s = storage();
  auto started = s.Upload(base::Context::background(), file, "UC", "v", "v.zip", "");
  ASSERT_TRUE(started);
  auto done = drain(*started->stream);
  ASSERT_TRUE(done.gotValue) << (done.error ? done.error->text() : "");
  EXPECT_TRUE(fake.upload("up1")->data == data);
  auto retry = logs->find("retriable tus stream upload error, backing off");
  ASSERT_TRUE(retry);
  // The first retry is number 1 and waits 2 s, the start of the doubling series.
  EXPECT_EQ(retry->text("retry"), "1");
  EXPECT_EQ(retry->text("backoff"), "2s");
}

TEST_F(TusStorageTest, dropInTheMiddleOfAChunkSendsOnlyWhatTheServiceLacks) {
  auto file = package(3 * kChunk);
  // The first chunk goes through; the second breaks after 30000 bytes,
  // which the service keeps.
  fake.inject({.kind = TusFault::Kind::kDropInBody, .method = "PATCH", .keepBytes = 30000, .after = 1});
  autoAdvance();
  auto started = storage().Upload(base::Context::background(), file, "UC", "v", "v.zip", "");
  ASSERT_TRUE(started);
  auto done = drain(*started->stream);
  ASSERT_TRUE(done.gotValue) << (done.error ? done.error->text() : "");
  EXPECT_TRUE(fake.upload("up1")->data == data);
  // 65536 + 30000 + 65536 + 35536 = 196608, the package's size; the broken chunk counts with the
  // 30000 bytes that got through.
  int64_t sent = 0;
  for (int64_t n : patchSizes(fake)) sent += n;
  EXPECT_EQ(sent, static_cast<int64_t>(data.size())) << "bytes the service had were sent again";
  // The chunk after the break starts at 65536 + 30000 = 95536 and is again a full one, so chunks
  // are measured from the service's offset and not from fixed boundaries. The last begins at
  // 161072.
  EXPECT_THAT(patchOffsets(fake), ElementsAre("0", "65536", "95536", "161072"));
}

TEST_F(TusStorageTest, smallerReportedOffsetIsSentAgainFromThere) {
  auto file = package(2 * kChunk);
  // 50000 of the first chunk's 65536 bytes are kept, so the reader stands beyond every offset the
  // service can report.
  fake.inject({.kind = TusFault::Kind::kDropInBody, .method = "PATCH", .keepBytes = 50000});
  // The first HEAD (visibility) and the second (synchronisation) pass; the
  // third, after the drop, reports 1000 bytes fewer than were kept.
  fake.inject({.kind = TusFault::Kind::kSmallerOffset, .method = "HEAD", .lostBytes = 1000, .after = 2});
  autoAdvance();
  auto started = storage().Upload(base::Context::background(), file, "UC", "v", "v.zip", "");
  ASSERT_TRUE(started);
  auto done = drain(*started->stream);
  ASSERT_TRUE(done.gotValue) << (done.error ? done.error->text() : "");
  EXPECT_TRUE(fake.upload("up1")->data == data);
  // 50000 - 1000 = 49000. The reported offset wins over what was sent before, so the reader has to
  // seek back.
  EXPECT_EQ(patchOffsets(fake).at(1), "49000");
}

struct FatalCase {
  int status;
  std::string expected;
};

TEST_F(TusStorageTest, statusFailuresOfAChunkEndTheUploadAtOnce) {
  // 409, 413 and 403 have an error kind of their own, while 423 and 501 fall under the unexpected
  // response. The body is appended in each case.
  const std::vector<FatalCase> cases = {
      {409, "client stream and server offsets are not synced: HTTP 409: offset moved"},
      {423, "unexpected HTTP response code: HTTP 423: offset moved"},
      {501, "unexpected HTTP response code: HTTP 501: offset moved"},
      {413, "upload is too large: HTTP 413: offset moved"},
      {403, "can not upload: HTTP 403: offset moved"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // A new service for each case makes the count of PATCH requests start at zero; the log is
    // shared and is cleared instead.
    fakes::TusFake local;
    logs->clear();
    auto file = package(2 * kChunk);
    local.inject(
        {.kind = TusFault::Kind::kStatus, .method = "PATCH", .status = c.status, .body = "offset moved"});
    auto started =
        storage(kChunk, local.endpoint()).Upload(base::Context::background(), file, "UC", "v", "v.zip", "");
    ASSERT_TRUE(started);
    auto done = drain(*started->stream);
    ASSERT_TRUE(done.error);
    EXPECT_EQ(done.error->text(), c.expected);
    // No helper moves the clock in this test, so an upload that backed off here would hang and not
    // merely miscount.
    EXPECT_EQ(local.requests("PATCH").size(), 1u);
    EXPECT_TRUE(logs->find("fatal tus stream upload error"));
    EXPECT_TRUE(logs->find("failed to proceed with tus upload"));
    EXPECT_FALSE(logs->find("retriable tus stream upload error, backing off"));
  }
}

// A gateway in trouble, a server asking to slow down: the chunk is sent
// again after the back-off from the offset the service then reports, in
// the PATCH as in the look-up that re-synchronises it.
TEST_F(TusStorageTest, transientStatusesOfAChunkOrOfTheResyncAreRetried) {
  // Started once, before the loop: all the storages made below share the fixture's clock.
  autoAdvance();
  for (int status : {408, 429, 500, 502, 503, 504}) {
    for (const char* method : {"PATCH", "HEAD"}) {
      SCOPED_TRACE(::testing::Message() << method << " " << status);
      fakes::TusFake local;
      logs->clear();
      auto file = package(2 * kChunk);
      // The HEAD fault hits the re-sync after a dropped chunk (the first
      // HEAD is the visibility check after creation, the second the sync
      // before the transfer).
      if (std::string_view(method) == "HEAD") {
        // Without a broken chunk there would be no third HEAD, and the fault queued next would
        // never strike.
        local.inject({.kind = TusFault::Kind::kDropInBody, .method = "PATCH", .keepBytes = 1000});
      }
      // The count of requests let through is 2 for HEAD, so that the fault meets the re-sync, and
      // 0 for PATCH, so that it meets the first chunk.
      local.inject({.kind = TusFault::Kind::kStatus,
                    .method = method,
                    .status = status,
                    .after = std::string_view(method) == "HEAD" ? 2 : 0});
      auto started =
          storage(kChunk, local.endpoint()).Upload(base::Context::background(), file, "UC", "v", "v.zip", "");
      ASSERT_TRUE(started) << started.error().text();
      auto done = drain(*started->stream);
      ASSERT_TRUE(done.gotValue) << (done.error ? done.error->text() : "");
      EXPECT_TRUE(local.upload(started->id)->data == data);
      EXPECT_FALSE(logs->find("fatal tus stream upload error"));
      // The two paths log differently: a refused look-up is repeated as a request of its own,
      // whereas a refused chunk goes through the transfer's retry.
      EXPECT_TRUE(logs->find(std::string_view(method) == "HEAD"
                                 ? "tus request answered a transient status, backing off"
                                 : "retriable tus stream upload error, backing off"));
    }
  }
}

// A gateway in trouble in front of the service answers the look-up of a
// known upload, the creation (its capabilities request too) and the
// visibility check as it answers a chunk: each is asked again after the
// upload's back-off, a known upload is resumed rather than created anew,
// and the package arrives once.
TEST_F(TusStorageTest, transientStatusesOfEveryRequestBeforeTheTransferAreRetried) {
  autoAdvance();
  // With `known` set, an earlier partial upload is prepared and its id handed to Upload; otherwise
  // Upload starts from nothing.
  struct Case {
    const char* method;
    bool known;
  };
  const std::vector<Case> cases = {
      {"HEAD", true},      // the known upload's look-up
      {"OPTIONS", false},  // the capabilities before the creation
      {"POST", false},     // the creation
      {"HEAD", false},     // the visibility check after the creation
  };
  for (const Case& c : cases) {
    for (int status : {503, 429}) {
      SCOPED_TRACE(::testing::Message() << c.method << " " << status << (c.known ? " known" : ""));
      fakes::TusFake local;
      logs->clear();
      auto file = package(2 * kChunk);
      std::string known;
      // The earlier upload sends 65536 of 131072 bytes and then meets a 403, which is fatal, so it
      // ends without a retry and leaves a real partial upload behind. Its log lines are cleared so
      // that the waits below belong to the resume alone.
      if (c.known) {
        auto first = storage(kChunk, local.endpoint())
                         .Upload(base::Context::background(), file, "UC", "v", "v.zip", "");
        ASSERT_TRUE(first);
        // The first upload ends after one chunk, so the known one is partial.
        local.inject({.kind = TusFault::Kind::kStatus, .method = "PATCH", .status = 403, .after = 1});
        (void)drain(*first->stream);
        known = first->id;
        logs->clear();
      }
      // Three refusals in a row of the same request, so the waits can be seen to grow.
      for (int i = 0; i < 3; ++i) {
        local.inject({.kind = TusFault::Kind::kStatus, .method = c.method, .status = status});
      }
      // The known upload's own creation is already on record and is subtracted below.
      const size_t postsBefore = local.requests("POST").size();
      auto started = storage(kChunk, local.endpoint())
                         .Upload(base::Context::background(), file, "UC", "v", "v.zip", known);
      ASSERT_TRUE(started) << started.error().text();
      auto done = drain(*started->stream);
      ASSERT_TRUE(done.gotValue) << (done.error ? done.error->text() : "");
      EXPECT_TRUE(local.upload(started->id)->data == data);
      // One creation, or none for a known upload; a refused one is asked again.
      const size_t posts = c.known ? 0 : std::string_view(c.method) == "POST" ? 4 : 1;
      // For the refused creation that is three refusals and the one accepted, 4 in all. A known
      // upload adds none, since a refused look-up must not lead to a second creation.
      EXPECT_EQ(local.requests("POST").size() - postsBefore, posts);
      if (c.known) EXPECT_EQ(started->id, known);
      // This line is logged when a known upload is given up for a new one, which a passing trouble
      // must not cause.
      EXPECT_FALSE(logs->find("failed to get tus upload"));
      std::vector<std::string> waits;
      for (const auto& r : logs->findAll("tus request answered a transient status, backing off")) {
        waits.push_back(r.text("backoff"));
      }
      // One wait for each refusal, doubling from 2 s; the success after the third adds none.
      EXPECT_THAT(waits, ElementsAre("2s", "4s", "8s"));
    }
  }
}

// A creation the gateway keeps refusing ends the upload once the retries
// are spent, saying what the answer was even when it had no body.
TEST_F(TusStorageTest, aCreationAnsweredATransientStatusEveryTimeFailsWithThatStatus) {
  autoAdvance();
  auto file = package(100);
  // The first try and ten retries make 11 requests, so every one of them is refused.
  for (int i = 0; i < 11; ++i)
    fake.inject({.kind = TusFault::Kind::kStatus, .method = "POST", .status = 503});
  auto started = storage().Upload(base::Context::background(), file, "UC", "v", "v.zip", "");
  // The failure comes from Upload itself and not through a stream, as the transfer has not begun.
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().text(), "unexpected HTTP response code: HTTP 503: <no body>");
  EXPECT_EQ(fake.requests("POST").size(), 11u);
  EXPECT_TRUE(logs->find("failed to create tus upload"));
}

TEST_F(TusStorageTest, missingUploadOnAChunkIsRetried) {
  auto file = package(kChunk);
  // Unlike a 403, a 404 on a chunk is not final: the upload was created a moment ago and the next
  // look-up finds it.
  fake.inject({.kind = TusFault::Kind::kStatus, .method = "PATCH", .status = 404});
  autoAdvance();
  auto started = storage().Upload(base::Context::background(), file, "UC", "v", "v.zip", "");
  ASSERT_TRUE(started);
  auto done = drain(*started->stream);
  ASSERT_TRUE(done.gotValue) << (done.error ? done.error->text() : "");
  // The refused PATCH and its repetition.
  EXPECT_EQ(fake.requests("PATCH").size(), 2u);
}

TEST_F(TusStorageTest, elevenFailedTransfersExhaustTheAttemptsWithGrowingWaits) {
  auto file = package(kChunk);
  // One fault for each permitted try, the first and ten retries; one fewer succeeds, as the next
  // test shows.
  for (int i = 0; i < 11; ++i) fake.inject({.kind = TusFault::Kind::kDropInBody, .method = "PATCH"});
  autoAdvance();
  auto started = storage().Upload(base::Context::background(), file, "UC", "v", "v.zip", "");
  ASSERT_TRUE(started);
  auto done = drain(*started->stream);
  ASSERT_TRUE(done.error);
  EXPECT_EQ(done.error->text(), "exhausted tus upload attempts");
  std::vector<std::string> waits;
  for (const auto& r : logs->findAll("retriable tus stream upload error, backing off"))
    waits.push_back(r.text("backoff"));
  // The wait doubles up to 16 s, and the next step of 32 s is held at 30 s. Eleven tries have ten
  // waits between them, and the last failure ends the upload without another.
  EXPECT_THAT(waits, ElementsAre("2s", "4s", "8s", "16s", "30s", "30s", "30s", "30s", "30s", "30s"));
  EXPECT_EQ(fake.requests("PATCH").size(), 11u);
}

TEST_F(TusStorageTest, successOnTheLastPermittedRetryIsDone) {
  auto file = package(kChunk);
  // Ten failures use up every wait but leave the eleventh try, which goes through. This guards the
  // limit against being off by one.
  for (int i = 0; i < 10; ++i) fake.inject({.kind = TusFault::Kind::kDropInBody, .method = "PATCH"});
  autoAdvance();
  auto started = storage().Upload(base::Context::background(), file, "UC", "v", "v.zip", "");
  ASSERT_TRUE(started);
  auto done = drain(*started->stream);
  EXPECT_TRUE(done.gotValue) << (done.error ? done.error->text() : "");
  EXPECT_TRUE(fake.upload("up1")->data == data);
}

TEST_F(TusStorageTest, knownCompleteUploadFinishesWithoutAnyPatch) {
  auto file = package(kChunk + 10);
  // The service already holds all 65546 bytes, so its offset equals the length and nothing is left
  // to send.
  std::string id = fake.addUpload(static_cast<int64_t>(data.size()), data);
  auto started = storage().Upload(base::Context::background(), file, "UC", "v", "v.zip", id);
  ASSERT_TRUE(started) << started.error().text();
  EXPECT_EQ(started->id, id);
  auto done = drain(*started->stream);
  EXPECT_TRUE(done.gotValue);
  // The result still arrives through the stream, so a caller handles a finished upload like any
  // other.
  EXPECT_TRUE(fake.requests("PATCH").empty());
  EXPECT_TRUE(fake.requests("POST").empty());
  EXPECT_TRUE(logs->find("retrieved tus upload"));
}

// An offset past the package's end is refused as a PATCH reply's is, never
// taken for a finished upload: the known upload is given up for a new one.
TEST_F(TusStorageTest, knownUploadWithAnOffsetPastItsEndIsNotTakenAsFinished) {
  auto file = package(kChunk + 10);
  // The service holds five bytes more than the upload's length, an offset of 65551 for a size of
  // 65546. A check for "at least the size" would call that finished.
  std::string id = fake.addUpload(static_cast<int64_t>(data.size()), data + "extra");
  auto started = storage().Upload(base::Context::background(), file, "UC", "v", "v.zip", id);
  ASSERT_TRUE(started) << started.error().text();
  EXPECT_NE(started->id, id);
  auto done = drain(*started->stream);
  ASSERT_TRUE(done.gotValue) << (done.error ? done.error->text() : "");
  EXPECT_EQ(fake.requests("POST").size(), 1u);
  EXPECT_TRUE(fake.upload(started->id)->data == data);
  auto refused = logs->find("failed to get tus upload");
  ASSERT_TRUE(refused);
  // The look-up answered 200, so the status alone shows nothing wrong and the text has to name
  // both numbers.
  EXPECT_EQ(refused->text("err"), "unexpected HTTP response code: HTTP 200: Upload-Offset " +
                                      std::to_string(data.size() + 5) + " past the upload's end at " +
                                      std::to_string(data.size()));
}

TEST_F(TusStorageTest, knownPartialUploadResumesAtItsOffsetUnderAnEndpointWithoutSlash) {
  auto file = package(2 * kChunk);
  // 100000 of 131072 bytes are there; the 31072 missing fit into one chunk, hence the single PATCH
  // at the end.
  std::string id = fake.addUpload(static_cast<int64_t>(data.size()), data.substr(0, 100000));
  std::string endpoint = fake.endpoint();
  endpoint.pop_back();  // ".../files"
  auto started = storage(kChunk, endpoint).Upload(base::Context::background(), file, "UC", "v", "v.zip", id);
  ASSERT_TRUE(started) << started.error().text();
  auto done = drain(*started->stream);
  ASSERT_TRUE(done.gotValue) << (done.error ? done.error->text() : "");
  EXPECT_TRUE(fake.upload(id)->data == data);
  // Resolved as a relative reference, the id would have replaced "files" in the endpoint and the
  // look-up would have gone to "/" and the id.
  EXPECT_EQ(fake.requests("HEAD").at(0).target, "/files/" + id);
  EXPECT_THAT(patchOffsets(fake), ElementsAre("100000"));
}

TEST_F(TusStorageTest, unknownOrInvalidKnownLocationCreatesANewUpload) {
  // The first is a well-formed id the service does not have; the other two cannot be ids under the
  // endpoint. All three end in a new upload and not in an error.
  for (std::string known : {"gone", "../../etc", "a/b?c"}) {
    SCOPED_TRACE(known);
    logs->clear();
    auto file = package(100);
    auto started = storage().Upload(base::Context::background(), file, "UC", "v", "v.zip", known);
    ASSERT_TRUE(started) << started.error().text();
    EXPECT_TRUE(drain(*started->stream).gotValue);
    EXPECT_TRUE(logs->find("failed to get tus upload"));
    EXPECT_TRUE(fake.upload(started->id)->data == data);
  }
  // Resolved plainly, "../../etc" would lead to /etc, outside the endpoint's path, and the
  // credential would go there with the request.
  for (const auto& r : fake.requests("HEAD")) EXPECT_TRUE(r.target.starts_with("/files/")) << r.target;
}

TEST_F(TusStorageTest, newUploadNotVisibleYetIsLookedUpAgainAfterShortWaits) {
  auto file = package(100);
  // Each fault hides the new upload from one look-up, so two of them mean two waits.
  fake.inject({.kind = TusFault::Kind::kNotVisibleYet, .method = "HEAD"});
  fake.inject({.kind = TusFault::Kind::kNotVisibleYet, .method = "HEAD"});
  autoAdvance();
  auto started = storage().Upload(base::Context::background(), file, "UC", "v", "v.zip", "");
  ASSERT_TRUE(started) << started.error().text();
  EXPECT_TRUE(drain(*started->stream).gotValue);
  std::vector<std::string> waits;
  for (const auto& r : logs->findAll("tus upload not visible yet after create; retrying")) {
    waits.push_back(r.text("backoff"));
    EXPECT_EQ(r.text("artifact_id"), "v.zip");
  }
  // This series starts at 200 ms and not at 2 s: it waits for a creation that has succeeded to
  // show, not for a service in trouble.
  EXPECT_THAT(waits, ElementsAre("200ms", "400ms"));
}

TEST_F(TusStorageTest, activeUploadConflictOnCreationReturnsTheServiceWords) {
  auto file = package(100);
  // A bare 500 would be retried; the marker in the body makes this one final. The clock stands
  // still here, so a back-off would hang the test.
  fake.inject({.kind = TusFault::Kind::kStatus,
               .method = "POST",
               .status = 500,
               .body = "ERR_UPLOAD_EXISTS: active upload in progress for this artifact"});
  auto started = storage().Upload(base::Context::background(), file, "UC", "v", "v.zip", "");
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().text(), "active upload in progress for this artifact");
  // The text has lost its marker by now, yet the error must still be recognised as the conflict.
  EXPECT_TRUE(IsActiveUploadConflictError(started.error()));
  EXPECT_TRUE(logs->find("failed to create tus upload"));
  // Another attempt holds the artifact: asking again would not change that.
  EXPECT_EQ(fake.requests("POST").size(), 1u);
}

TEST_F(TusStorageTest, serviceWithoutCreationIsRefused) {
  auto file = package(100);
  // The service names its extensions without "creation", and Upload fails before there is a
  // stream.
  fake.setExtensions("termination");
  auto started = storage().Upload(base::Context::background(), file, "UC", "v", "v.zip", "");
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().text(), "unsupported feature: creation");
}

TEST_F(TusStorageTest, relativeLocationsResolveAgainstTheEndpoint) {
  for (auto style : {fakes::TusFake::LocationStyle::kRootRelative, fakes::TusFake::LocationStyle::kBare}) {
    fakes::TusFake local;
    local.setLocationStyle(style);
    // One byte over a chunk gives two PATCH requests, so the address is checked on the second as
    // well as on the first.
    auto file = package(kChunk + 1);
    auto started =
        storage(kChunk, local.endpoint()).Upload(base::Context::background(), file, "UC", "v", "v.zip", "");
    ASSERT_TRUE(started) << started.error().text();
    // The id is the last path element in either style, so it does not depend on how the service
    // writes its Location.
    EXPECT_EQ(started->id, "up1");
    EXPECT_TRUE(drain(*started->stream).gotValue);
    EXPECT_TRUE(local.upload("up1")->data == data);
    for (const auto& r : local.requests("PATCH")) EXPECT_EQ(r.target, "/files/up1");
  }
}

// A reader that stops 1000 bytes into the input until released. Given the
// package's digest, Upload reads nothing itself, so only the transfer meets
// the gate.
class GatedReader final : public base::SeekableReader {
 public:
  // Keeps a reference, so the file has to outlive the reader and the transfer using it.
  explicit GatedReader(base::File& f) : file_(f) {}
  base::Result<size_t> read(std::span<std::byte> buffer) override {
    // The position is asked of the file itself, so the gate also holds after a seek. The first
    // read starts at 0 and passes; the next starts at 1000 and waits.
    if (file_.seek(0, base::Whence::kCurrent).value_or(0) >= 1000 && !released_now()) {
      // Set before the wait, so that a test that sees it knows the chunk is under way; the read
      // returns only after release().
      blocked_ = true;
      std::unique_lock lock(mu_);
      // The flag is tested again under the lock, so a release between the check above and this
      // wait is not missed.
      cv_.wait(lock, [&] { return released_; });
    }
    // Reads are cut to 1000 bytes. A larger one could take the whole chunk at once and never come
    // to the gate.
    return file_.read(buffer.first(std::min<size_t>(buffer.size(), 1000)));
  }
  base::Result<int64_t> seek(int64_t o, base::Whence w) override { return file_.seek(o, w); }
  bool released_now() {
    std::lock_guard lock(mu_);
    return released_;
  }
  void release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  // Atomic because the test polls it while the transfer's thread sets it.
  std::atomic<bool> blocked_{false};

 private:
  base::File& file_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
};

// Counts the bytes read through it.
class CountingReader final : public base::SeekableReader {
 public:
  explicit CountingReader(base::File& f) : file_(f) {}
  base::Result<size_t> read(std::span<std::byte> buffer) override {
    auto n = file_.read(buffer);
    // Bytes read again after a seek count again, which is how a checksum pass before the transfer
    // shows up as twice the size.
    if (n) bytes += static_cast<int64_t>(*n);
    return n;
  }
  base::Result<int64_t> seek(int64_t o, base::Whence w) override { return file_.seek(o, w); }
  std::atomic<int64_t> bytes{0};

 private:
  base::File& file_;
};

TEST_F(TusStorageTest, cancellingDuringAChunkIsLoggedAsAnInterruption) {
  auto file = package(kChunk);
  GatedReader gated(file);
  auto [ctx, cancel] = base::withCancel(base::Context::background());
  auto s = storage();
  // The digest is needed here: hashing the package inside Upload would run into the gate, and the
  // release further down would never be reached.
  auto started = s.Upload(ctx, gated, "UC", "v", "v.zip", "", knownChecksum());
  ASSERT_TRUE(started) << started.error().text();
  ASSERT_TRUE(testing_support::waitFor([&] { return gated.blocked_.load(); }));
  // Cancel first, then release: the other way round the chunk could be finished before the Context
  // ends, and the upload would succeed.
  cancel();
  gated.release();
  auto done = drain(*started->stream);
  EXPECT_FALSE(done.gotValue);
  EXPECT_TRUE(logs->find("tus upload interrupted"));
  // Stopping on request is not a failure, so neither the chunk's error line nor the upload's may
  // appear.
  EXPECT_FALSE(logs->find("fatal tus stream upload error"));
  EXPECT_FALSE(logs->find("failed to proceed with tus upload"));
}

TEST_F(TusStorageTest, checksumPassIsNotThrottled) {
  auto file = package(3 * kChunk);
  // One byte a second on a clock that never moves: a throttled checksum
  // pass would never end.
  ThrottledReadSeeker slow(
      file, 0, [] { return 1.0 / (1024 * 1024); }, clock);
  auto [ctx, cancel] = base::withCancel(base::Context::background());
  auto started = storage().Upload(ctx, slow, "UC", "v", "v.zip", "");
  ASSERT_TRUE(started) << started.error().text();
  auto metadata = decodeTusMetadata(fake.requests("POST").at(0).header("Upload-Metadata").value_or(""));
  EXPECT_EQ(metadata["checksum_sha256"], sha256(data));
  // The clock is set moving only now, since Upload had to return while it stood still. The
  // transfer may be waiting for its next byte, and the cancelled Context lets it end instead of
  // sending the package byte by byte.
  cancel();
  autoAdvance();
  started->stream.reset();  // joins the transfer
}

TEST_F(TusStorageTest, droppingTheStreamEndsAndJoinsTheTransfer) {
  auto file = package(kChunk);
  GatedReader gated(file);
  auto started =
      storage().Upload(base::Context::background(), gated, "UC", "v", "v.zip", "", knownChecksum());
  ASSERT_TRUE(started) << started.error().text();
  ASSERT_TRUE(testing_support::waitFor([&] { return gated.blocked_.load(); }));
  // The reset below blocks until the transfer has ended, and that sits in the gated read, so the
  // release has to come from another thread. The pause lets the reset ask for the stop first.
  // Declared after the reader, this thread is joined before the reader is destroyed.
  std::jthread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gated.release();
  });
  started->stream.reset();
  // The task is gone: what it logged last is already there.
  EXPECT_TRUE(logs->find("tus upload interrupted"));
}

// A resume takes the size from the file and reads only what it sends; a
// new upload reads the package twice without a digest and once with one.
TEST_F(TusStorageTest, thePackageIsHashedOnlyWhenAnUploadIsCreatedWithoutAGivenDigest) {
  // 131172 bytes, so a resume at 100000 has to read exactly 31172.
  constexpr int64_t kSize = 2 * kChunk + 100;
  struct Case {
    std::string name;
    // Empty stands for no known upload, and -1 for a known id that the service does not have.
    std::optional<int64_t> heldByService;  // a known upload holding this much
    bool giveDigest;
    int64_t expectRead;
  };
  const Case cases[] = {
      {"finished upload resumed", kSize, false, 0},
      {"partial upload resumed", 100000, false, kSize - 100000},
      {"new upload, digest given", std::nullopt, true, kSize},
      {"new upload, no digest", std::nullopt, false, 2 * kSize},
      {"known upload gone, no digest", -1, false, 2 * kSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The service is shared by all cases, so creations are counted as a difference.
    const size_t postsBefore = fake.requests("POST").size();
    auto file = package(kSize);
    CountingReader counting(file);
    std::string known;
    if (c.heldByService && *c.heldByService >= 0) {
      known = fake.addUpload(kSize, data.substr(0, static_cast<size_t>(*c.heldByService)));
    } else if (c.heldByService) {
      known = "gone";
    }
    std::optional<packer::Checksum> digest;
    if (c.giveDigest) digest = knownChecksum();
    auto started = storage().Upload(base::Context::background(), counting, "UC", "v", "v.zip", known, digest);
    ASSERT_TRUE(started) << started.error().text();
    auto done = drain(*started->stream);
    ASSERT_TRUE(done.gotValue) << (done.error ? done.error->text() : "");
    EXPECT_TRUE(fake.upload(started->id)->data == data);
    // With no digest a new upload reads 2 * 131172 = 262344 bytes, one pass for the checksum and
    // one for the transfer. A known id that is gone costs the same, as it becomes a new upload.
    EXPECT_EQ(counting.bytes.load(), c.expectRead);
    auto posts = fake.requests("POST");
    ASSERT_EQ(posts.size() - postsBefore, known.empty() || known == "gone" ? 1u : 0u);
    if (posts.size() > postsBefore) {
      auto metadata = decodeTusMetadata(posts.back().header("Upload-Metadata").value_or(""));
      // Checked against the package's real digest, whether it was handed over or computed.
      EXPECT_EQ(metadata["checksum_sha256"], sha256(data));
    }
  }
}

TEST_F(TusStorageTest, aGivenDigestIsSentAsItIsUnlessItsSizeIsNotThePackages) {
  auto file = package(kChunk);
  // Deliberately not the package's digest: finding it in the metadata proves that Upload passed it
  // on without hashing.
  const std::string given(64, 'a');
  auto started = storage().Upload(base::Context::background(), file, "UC", "v", "v.zip", "",
                                  packer::Checksum{static_cast<int64_t>(data.size()), given});
  ASSERT_TRUE(started) << started.error().text();
  ASSERT_TRUE(drain(*started->stream).gotValue);
  // One byte too many marks the digest as that of another package, so it is dropped and computed
  // anew. The file was read to its end by the first upload, so Upload has to go back to the start
  // by itself.
  auto stale = storage().Upload(base::Context::background(), file, "UC", "v", "v.zip", "",
                                packer::Checksum{static_cast<int64_t>(data.size()) + 1, given});
  ASSERT_TRUE(stale) << stale.error().text();
  ASSERT_TRUE(drain(*stale->stream).gotValue);
  auto posts = fake.requests("POST");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(decodeTusMetadata(posts[0].header("Upload-Metadata").value_or(""))["checksum_sha256"], given);
  EXPECT_EQ(decodeTusMetadata(posts[1].header("Upload-Metadata").value_or(""))["checksum_sha256"],
            sha256(data));
}

// The upload is stopped while a progress event fills the stream and nobody
// reads it yet: the consumer that comes afterwards must learn of the stop,
// not see the stream close as if the upload had finished.
TEST_F(TusStorageTest, aConsumerStartingAfterTheStopSeesTheInterruption) {
  auto file = package(kChunk);
  GatedReader gated(file);
  auto [ctx, cancel] = base::withCancel(base::Context::background());
  auto started = storage().Upload(ctx, gated, "UC", "v", "v.zip", "", knownChecksum());
  ASSERT_TRUE(started) << started.error().text();
  ASSERT_TRUE(testing_support::waitFor([&] { return gated.blocked_.load(); }));
  // Progress events come from a ticker on the fake clock. The test moves the clock by hand, and
  // only until one event is queued, so that the stream is occupied when the stop comes.
  ASSERT_TRUE(testing_support::waitFor([&] {
    if (clock.pendingTimers() > 0) clock.advance(std::chrono::milliseconds(500));
    return started->stream->Events().size() == 1;
  }));
  cancel();
  gated.release();
  // Reading starts only once the producer has closed the stream, so the interruption must already
  // be stored by then.
  ASSERT_TRUE(testing_support::waitFor([&] { return started->stream->Events().closed(); }));
  // Wait has to get past the queued progress event and report the cancellation; a closed stream
  // without an error would look like success.
  auto waited = started->stream->Wait();
  ASSERT_FALSE(waited);
  EXPECT_TRUE(base::is(waited.error(), base::ErrCanceled)) << waited.error().text();
}

}  // namespace
}  // namespace storage
