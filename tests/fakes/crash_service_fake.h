// The crash-reporting service on 127.0.0.1: takes envelopes at the
// project's envelope endpoint as the real service does (200 with the event
// id, 401 without the project's key), and keeps every event it was sent.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fakes/http_fake.h"

namespace fakes {

class CrashServiceFake {
 public:
  static constexpr const char* kPublicKey = "0123456789abcdef0123456789abcdef";
  static constexpr const char* kProject = "10";

  CrashServiceFake();

  // The address a reporter is given: "http://<key>@127.0.0.1:<port>/10".
  std::string dsn() const;

  // The events received with a valid key, oldest first, each as its JSON
  // object; an envelope that does not read is left out.
  std::vector<nlohmann::json> events() const;
  size_t requestCount() const { return http_.requestCount(); }

  // The next requests are answered with `reply` instead.
  void answerWith(Reply reply);

 private:
  HttpFake http_;
};

}  // namespace fakes
