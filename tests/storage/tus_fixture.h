// Shared set-up of the upload tests: a fake tus service, a package file, a
// fake clock that a helper moves on whenever the upload sleeps, and a
// capturing logger.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "async/result.h"
#include "base/fake_clock.h"
#include "base/file.h"
#include "base/http/client.h"
#include "base/log/capturing_handler.h"
#include "base/log/logger.h"
#include "fakes/tus_fake.h"
#include "storage/tus_storage.h"
#include "support/temp_dir.h"

namespace storage::testing {

inline constexpr const char* kCredential = "dG9rZW46VUNjaGFubmVs";

std::string patternData(size_t size);

struct Drained {
  std::vector<async::Event<std::string>> events;
  std::optional<base::Error> error;
  bool gotValue = false;
};
Drained drain(async::Result<std::string>& stream);

class TusFixture : public ::testing::Test {
 protected:
  TusFixture();
  ~TusFixture() override;

  // A package file of `size` bytes of a fixed pattern.
  base::File package(size_t size);
  TusStorage storage(int64_t chunkSize = 64 * 1024, std::string endpoint = {});
  // Moves the fake clock past every sleep of the upload until stopped.
  void autoAdvance();

  fakes::TusFake fake;
  testing_support::TempDir dir;
  base::FakeClock clock;
  std::shared_ptr<base::log::CapturingHandler> logs = std::make_shared<base::log::CapturingHandler>();
  base::log::Logger logger{logs};
  http::Client http;
  std::string data;

 private:
  std::atomic<bool> stopAdvancing_{false};
  std::thread advancer_;
};

}  // namespace storage::testing
