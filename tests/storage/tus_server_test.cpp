// The upload against the real tus server (@tus/server with @tus/file-store
// under Node on 127.0.0.1).
#include <gtest/gtest.h>

#include <atomic>

#include "base/file.h"
#include "base/hash.h"
#include "base/log/capturing_handler.h"
#include "peers/tus_server_process.h"
#include "storage/tus_fixture.h"
#include "storage/tus_storage.h"
#include "support/temp_dir.h"

namespace storage {
namespace {

constexpr size_t kPackageSize = 64 << 20;

// Counts what is read through it and can end the upload's Context once
// that passes a mark. Given the package's digest, or resuming, Upload reads
// nothing itself, so all of it is the transfer's.
class InterruptingReader final : public base::SeekableReader {
 public:
  explicit InterruptingReader(base::File& f) : file_(f) {}
  base::Result<size_t> read(std::span<std::byte> buffer) override {
    auto n = file_.read(buffer);
    if (n) {
      readInTransfer_ += static_cast<int64_t>(*n);
      if (cancelAt_ > 0 && readInTransfer_ >= cancelAt_) cancel_();
    }
    return n;
  }
  base::Result<int64_t> seek(int64_t o, base::Whence w) override {
    auto pos = file_.seek(o, w);
    if (pos) lastSeek_ = *pos;
    return pos;
  }
  void cancelAfter(int64_t bytes, base::CancelFunc cancel) {
    cancelAt_ = bytes;
    cancel_ = std::move(cancel);
  }
  int64_t lastSeek() const { return lastSeek_; }
  int64_t readInTransfer() const { return readInTransfer_; }

 private:
  base::File& file_;
  int64_t cancelAt_ = 0;
  base::CancelFunc cancel_;
  int64_t lastSeek_ = 0;
  int64_t readInTransfer_ = 0;
};

class TusServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir / "store");
    auto started = peers::TusServerProcess::start(dir / "store");
    // A missing Node or missing packages must fail the test, never skip it.
    ASSERT_TRUE(started) << started.error().text();
    server = std::move(*started);
    data = testing::patternData(kPackageSize);
    auto f = base::File::open(dir.write("pkg.zip", data));
    ASSERT_TRUE(f);
    file = std::move(*f);
  }

  TusStorage storage() {
    auto s = NewTusStorage(server->endpoint(), "credential", "2.0.0", {WithLogger(logger)});
    EXPECT_TRUE(s) << s.error().text();
    return std::move(*s);
  }

  bool storedEqualsPackage(const std::string& id) const {
    return testing_support::TempDir::read(server->storedFile(id)) == data;
  }

  testing_support::TempDir dir;
  std::unique_ptr<peers::TusServerProcess> server;
  std::string data;
  base::File file;
  std::shared_ptr<base::log::CapturingHandler> logs = std::make_shared<base::log::CapturingHandler>();
  base::log::Logger logger{logs};
};

TEST_F(TusServerTest, packageArrivesByteForByte) {
  auto started = storage().Upload(base::Context::background(), file, "UCchan", "vid", "vid.zip", "");
  ASSERT_TRUE(started) << started.error().text();
  auto done = testing::drain(*started->stream);
  ASSERT_TRUE(done.gotValue) << (done.error ? done.error->text() : "");
  EXPECT_TRUE(storedEqualsPackage(started->id));
}

TEST_F(TusServerTest, interruptedUploadResumesWhereTheServerStopped) {
  auto [ctx, cancel] = base::withCancel(base::Context::background());
  InterruptingReader first(file);
  first.cancelAfter(40 << 20, cancel);
  packer::Checksum digest{static_cast<int64_t>(kPackageSize),
                          base::hashBytes(base::HashAlgorithm::kSha256, data)->hex()};
  auto started = storage().Upload(ctx, first, "UCchan", "vid", "vid.zip", "", digest);
  ASSERT_TRUE(started) << started.error().text();
  auto interrupted = testing::drain(*started->stream);
  ASSERT_TRUE(interrupted.error);
  EXPECT_TRUE(base::is(*interrupted.error, base::ErrCanceled)) << interrupted.error->text();
  EXPECT_TRUE(logs->find("tus upload interrupted"));
  std::string id = started->id;
  started->stream.reset();

  // The next attempt opens the package anew and comes at once. The server
  // may still be writing the part of the cut chunk that reached it; it holds
  // the upload's lock until that is on disk, and the next look-up waits for
  // the lock, so it sees the final offset.
  ASSERT_TRUE(file.seek(0, base::Whence::kStart));
  logs->clear();
  InterruptingReader second(file);
  auto resumed = storage().Upload(base::Context::background(), second, "UCchan", "vid", "vid.zip", id);
  ASSERT_TRUE(resumed) << resumed.error().text();
  EXPECT_EQ(resumed->id, id);
  auto done = testing::drain(*resumed->stream);
  ASSERT_TRUE(done.gotValue) << (done.error ? done.error->text() : "");
  if (auto w = logs->find("failed to get tus upload")) ADD_FAILURE() << w->text("err");
  for (const auto& retry : logs->findAll("retriable tus stream upload error, backing off")) {
    ADD_FAILURE() << "the resumed upload retried a chunk: " << retry.text("err");
  }
  // The second run started at the server's offset and read only the rest:
  // a resume does not hash the package.
  EXPECT_GE(second.lastSeek(), 25 << 20);
  EXPECT_EQ(second.readInTransfer(), static_cast<int64_t>(kPackageSize) - second.lastSeek());
  EXPECT_TRUE(storedEqualsPackage(id));
}

}  // namespace
}  // namespace storage
