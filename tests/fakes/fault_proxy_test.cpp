// The fault proxy in front of the real tus server, driven by our upload
// client and by hand-made requests.
#include "fakes/fault_proxy.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/file.h"
#include "base/http/client.h"
#include "peers/tus_server_process.h"
#include "storage/tus_storage.h"
#include "support/fast_clock.h"
#include "support/temp_dir.h"

namespace fakes {
namespace {

// kSize is exactly four chunks, so an undisturbed upload sends four PATCH requests, from offsets
// 0, 262144, 524288 and 786432. The tests count on this.
constexpr int64_t kChunk = 256 * 1024;
constexpr size_t kSize = 4 * kChunk;

// The i / 4096 term shifts the letters at each 4 KiB, so equal stretches don't line up across
// chunks. The four chunks start with 'a', 's', 'k' and 'c', so a chunk stored twice or in the
// wrong place makes the comparison with the stored file fail.
std::string pattern(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return data;
}

class FaultProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir / "store");
    auto started = peers::TusServerProcess::start(dir / "store");
    ASSERT_TRUE(started) << started.error().text();
    server = std::move(*started);
    // The proxy needs the port of a server that is already running, so the server has to start
    // first.
    proxy = std::make_unique<FaultProxy>(server->port());
    data = pattern(kSize);
  }

  // Uploads the package through the proxy; the upload's id, empty when it failed.
  std::string upload() {
    auto storage = storage::NewTusStorage(proxy->url("/files/"), "credential", "1.0.0",
                                          {storage::WithChunkSize(kChunk), storage::WithClock(clock)});
    EXPECT_TRUE(storage) << storage.error().text();
    auto file = base::File::open(dir.write("pkg.zip", data));
    EXPECT_TRUE(file);
    auto started = storage->Upload(base::Context::background(), *file, "UCchan", "vid", "vid.zip", "");
    if (!started) {
      ADD_FAILURE() << started.error().text();
      return "";
    }
    // The upload goes on after Upload returns, so the events are read until the stream ends. Only
    // then are the stored file and the proxy's records complete enough to check.
    for (;;) {
      auto event = started->stream->Events().recv();
      if (!event) break;
      if (event->Type == async::EventType::kError) {
        ADD_FAILURE() << event->Error->text();
        return "";
      }
    }
    return started->id;
  }

  // Keeps the order of the proxy's own list, so an index here is the position among the PATCH
  // requests alone; creation and look-up requests are left out.
  std::vector<ProxyExchange> patches() const {
    std::vector<ProxyExchange> out;
    for (const auto& e : proxy->exchanges()) {
      if (e.method == "PATCH") out.push_back(e);
    }
    return out;
  }

  // Members are destroyed in reverse order: the proxy closes its connections before the server
  // goes, and the directory holding the server's store outlives both.
  testing_support::TempDir dir;
  testing_support::FastClock clock{100};
  std::unique_ptr<peers::TusServerProcess> server;
  std::unique_ptr<FaultProxy> proxy;
  std::string data;
};

TEST_F(FaultProxyTest, passesTheUploadThroughAndRecordsWhatTheServerConfirmed) {
  std::string id = upload();
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(testing_support::TempDir::read(server->storedFile(id)), data);

  std::vector<ProxyExchange> sent = patches();
  ASSERT_EQ(sent.size(), 4u);
  for (size_t i = 0; i < sent.size(); ++i) {
    // For i = 1 the request starts at 262144 and its answer reports 524288, which is where the
    // next one starts.
    EXPECT_EQ(sent[i].uploadOffset, static_cast<int64_t>(i) * kChunk);
    EXPECT_EQ(sent[i].bodyBytesForwarded, kChunk);
    EXPECT_EQ(sent[i].status, 204);
    EXPECT_EQ(sent[i].answeredOffset, static_cast<int64_t>(i + 1) * kChunk);
    EXPECT_GT(sent[i].answeredSeq, sent[i].sentSeq);
  }
  EXPECT_EQ(sent[0].target, "/files/" + id);
  EXPECT_TRUE(proxy->resentConfirmedBytes().empty());
}

// Each fault hits the second PATCH; the upload still arrives whole and no
// confirmed byte goes out twice.
TEST_F(FaultProxyTest, theUploadSurvivesABrokenOrSlowPatch) {
  struct Case {
    const char* name;
    ProxyFault fault;
    int faultedStatus;  // what the client got for the faulted PATCH
  };
  // The cut at 100 KiB falls inside a 256 KiB chunk, so the client gets no answer and the recorded
  // status stays 0. The slow answer is still the server's own 204.
  const std::vector<Case> cases{
      {"dropped after 100 KiB", {.kind = ProxyFault::Kind::dropInBody, .bodyBytes = 100 * 1024}, 0},
      {"slow answer", {.kind = ProxyFault::Kind::slowAnswer, .delay = std::chrono::milliseconds(300)}, 204},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Request counts belong to a proxy, so each case needs a new one; with the old one, index 1
    // would already be used up and the second fault would never strike.
    proxy = std::make_unique<FaultProxy>(server->port());
    proxy->setPlan([fault = c.fault](const ProxyRequest& r) {
      return r.method == "PATCH" && r.index == 1 ? fault : ProxyFault{};
    });
    std::string id = upload();
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(testing_support::TempDir::read(server->storedFile(id)), data);
    std::vector<ProxyExchange> sent = patches();
    // A dropped PATCH has to be followed by further ones, so the total depends on the fault and
    // only a lower bound is checked.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[1].fault, c.fault.kind);
    EXPECT_EQ(sent[1].status, c.faultedStatus);
    EXPECT_EQ(sent.back().answeredOffset, static_cast<int64_t>(kSize));
    // Comparing with an empty list, instead of asking empty(), prints the offending entries when
    // the check fails.
    EXPECT_EQ(proxy->resentConfirmedBytes(), std::vector<std::string>{});
  }
}

// The server keeps at most what reached it of a cut body (it may lose the
// tail it had not written yet), and the client goes on from what the
// look-up after the break reports.
TEST_F(FaultProxyTest, aBodyCutShortReachesTheServerAtMostUpToTheCut) {
  // 204800 bytes is less than the 262144 of a chunk, so the cut lands within the first PATCH.
  constexpr int64_t kCut = 200 * 1024;
  proxy->setPlan([](const ProxyRequest& r) {
    return r.method == "PATCH" && r.index == 0
               ? ProxyFault{.kind = ProxyFault::Kind::dropInBody, .bodyBytes = kCut}
               : ProxyFault{};
  });
  ASSERT_FALSE(upload().empty());
  // exchanges() returns a copy, so it is taken once: the iterators below must all belong to the
  // same vector.
  std::vector<ProxyExchange> all = proxy->exchanges();
  auto cut = std::find_if(all.begin(), all.end(), [](const auto& e) { return e.method == "PATCH"; });
  ASSERT_NE(cut, all.end());
  EXPECT_EQ(cut->bodyBytesForwarded, kCut);
  EXPECT_EQ(cut->status, 0);
  // Each search starts where the one before stopped, so the look-up found comes after the cut, and
  // the PATCH found next comes after that look-up.
  auto lookUp = std::find_if(cut, all.end(), [](const auto& e) { return e.method == "HEAD"; });
  ASSERT_NE(lookUp, all.end());
  ASSERT_TRUE(lookUp->answeredOffset);
  EXPECT_LE(*lookUp->answeredOffset, kCut);
  auto resumed = std::find_if(lookUp, all.end(), [](const auto& e) { return e.method == "PATCH"; });
  ASSERT_NE(resumed, all.end());
  EXPECT_EQ(resumed->uploadOffset, lookUp->answeredOffset);
}

// Requests made by hand through the proxy: an upload of 10 bytes and its
// PATCH requests.
class HandMadeUpload : public FaultProxyTest {
 protected:
  // Creates the upload through the proxy, so the Location that comes back must carry the proxy's
  // address. The later steps cut proxy->url().size() characters off its front to get the bare
  // target.
  void SetUp() override {
    FaultProxyTest::SetUp();
    http::Request create{.method = "POST", .url = proxy->url("/files/")};
    create.headers.set("Upload-Length", "10");
    http::Response created = send(create);
    ASSERT_EQ(created.status, 201);
    location = std::string(created.headers.get("Location").value_or(""));
    ASSERT_NE(location.find(proxy->url("/files/")), std::string::npos) << location;
  }

  // Works on its own copy of the request. A failed exchange is reported as a test failure and
  // yields a default Response, so callers can read a status or header without checking first.
  http::Response send(http::Request request) {
    request.headers.set("Tus-Resumable", "1.0.0");
    auto answer = client.send(base::Context::background(), request);
    EXPECT_TRUE(answer) << answer.error().text();
    return answer.value_or(http::Response{});
  }
  int patch(int64_t offset, std::string bytes) {
    http::Request r{.method = "PATCH", .url = location};
    r.headers.set("Upload-Offset", std::to_string(offset));
    r.body = http::Body::bytes(std::move(bytes), "application/offset+octet-stream");
    return send(r).status;
  }
  // What the server itself holds, asked past the proxy.
  std::string offsetAtTheServer() {
    // Swaps the proxy's address for the server's and keeps the path. This look-up therefore
    // neither meets the plan nor appears among the proxy's exchanges.
    std::string direct =
        "http://127.0.0.1:" + std::to_string(server->port()) + location.substr(proxy->url().size());
    return std::string(send({.method = "HEAD", .url = direct}).headers.get("Upload-Offset").value_or(""));
  }

  http::Client client;
  std::string location;
};

TEST_F(HandMadeUpload, anAnswerOfTheProxysOwnKeepsTheRequestFromTheServer) {
  proxy->setPlan([](const ProxyRequest& r) {
    return r.method == "PATCH" ? ProxyFault{.kind = ProxyFault::Kind::answerStatus, .status = 502}
                               : ProxyFault{};
  });
  EXPECT_EQ(patch(0, "12345"), 502);
  EXPECT_EQ(offsetAtTheServer(), "0");
  // The look-up above went straight to the server, so the last recorded exchange is still the
  // PATCH.
  ProxyExchange last = proxy->exchanges().back();
  EXPECT_EQ(last.fault, ProxyFault::Kind::answerStatus);
  EXPECT_EQ(last.bodyBytesForwarded, 0);
  EXPECT_EQ(last.status, 502);
}

TEST_F(HandMadeUpload, aPatchBelowAConfirmedOffsetIsReported) {
  EXPECT_EQ(patch(0, "12345"), 204);
  // The first answer confirmed offset 5, so starting again from 0 conflicts with the server's
  // state and gets 409. The proxy must list the request even though it was refused, because what
  // counts is the offset the client had already been told.
  EXPECT_EQ(patch(0, "12345"), 409);

  std::string target = location.substr(proxy->url().size());
  EXPECT_EQ(proxy->resentConfirmedBytes(),
            std::vector<std::string>{target + ": sent from 0 after 5 was confirmed"});
}

}  // namespace
}  // namespace fakes
