// A sync API fake, a client pointed at it and the client's captured log.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/log/capturing_handler.h"
#include "fakes/sync_api_fake.h"
#include "iaping/client.h"

namespace iaping {

// The outcome of an operation without its value, for tables of operations.
template <typename T>
base::Status statusOf(const base::Result<T>& result) {
  if (!result) return base::fail(result.error());
  return base::ok();
}

class SyncApiTest : public ::testing::Test {
 protected:
  static constexpr std::string_view kToken = "zs_live.0123456789abcdef";

  // A client for the fake with the token, then `extra` options.
  Client client(std::vector<Option> extra = {}) {
    std::vector<Option> options{WithServer(fake.url()), WithZentrisyncToken(std::string(kToken)),
                                WithLogger(base::log::Logger(logs))};
    options.insert(options.end(), extra.begin(), extra.end());
    return NewClient(options);
  }

  Client clientWithoutToken() {
    return NewClient({WithServer(fake.url()), WithLogger(base::log::Logger(logs))});
  }

  std::vector<std::string> bodiesSent() {
    std::vector<std::string> bodies;
    for (const auto& call : fake.calls()) bodies.push_back(call.body);
    return bodies;
  }

  // No record carries the token, whole, in any attribute.
  void expectTokenNeverLogged() {
    for (const auto& record : logs->records()) {
      for (const auto& [key, value] : record.attrs) {
        EXPECT_EQ(value.toString().find(kToken), std::string::npos)
            << "record \"" << record.message << "\" attribute " << key;
      }
    }
  }

  fakes::SyncApiFake fake{std::string(kToken)};
  std::shared_ptr<base::log::CapturingHandler> logs = std::make_shared<base::log::CapturingHandler>();
  base::Context ctx = base::Context::background();
};

}  // namespace iaping
