/*
 * Gives the upload tests their package, their storage on fake service and clock, and a way to
 * collect a stream to its end. Package content is kept in `data`, so that tests can compare it
 * with what arrived. A helper thread can move the clock on, and the destructor stops it before the
 * clock goes away.
 */
#include "storage/tus_fixture.h"

#include <chrono>

namespace storage::testing {

std::string patternData(size_t size) {
  std::string s(size, '\0');
  uint32_t x = 12345;
  for (auto& c : s) {
    // Unsigned overflow wraps by definition, so the same size gives the same bytes everywhere. The
    // byte is taken from bit 16 up because the low bits of such a generator repeat quickly.
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

Drained drain(async::Result<std::string>& stream) {
  Drained d;
  // Blocks until the stream is closed and emptied. The error is copied out before the event is
  // moved away.
  while (auto e = stream.Events().recv()) {
    if (e->Type == async::EventType::kError) d.error = e->Error;
    if (e->Type == async::EventType::kResult) d.gotValue = true;
    d.events.push_back(std::move(*e));
  }
  return d;
}

TusFixture::TusFixture() = default;

TusFixture::~TusFixture() {
  // The flag is set before the join, or the loop would never end; the join comes before the
  // members the thread uses are destroyed.
  stopAdvancing_ = true;
  if (advancer_.joinable()) advancer_.join();
}

base::File TusFixture::package(size_t size) {
  data = patternData(size);
  auto file = base::File::open(dir.write("pkg.zip", data));
  EXPECT_TRUE(file);
  return std::move(*file);
}

TusStorage TusFixture::storage(int64_t chunkSize, std::string endpoint) {
  auto s =
      NewTusStorage(endpoint.empty() ? fake.endpoint() : endpoint, kCredential, "1.4.0",
                    {WithHTTPClient(http), WithClock(clock), WithLogger(logger), WithChunkSize(chunkSize)});
  EXPECT_TRUE(s) << s.error().text();
  return std::move(*s);
}

void TusFixture::autoAdvance() {
  // Call this once per fixture: assigning to a thread that is still joinable terminates the
  // program.
  advancer_ = std::thread([this] {
    // Waits of the upload (and the progress ticker's) pass in steps, so a
    // back-off of 30 s takes a few milliseconds.
    while (!stopAdvancing_) {
      if (clock.pendingTimers() > 0) clock.advance(std::chrono::milliseconds(250));
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
}

}  // namespace storage::testing
