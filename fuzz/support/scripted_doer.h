// An HTTP transport whose answers come from the fuzzer's input, so a client
// can be driven through its whole reply handling without a server. Each
// send reads a streamed request body to its end, as a real transport does,
// then answers with a status, some of the named header fields and a body,
// or now and then with a transport failure.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "base/http/doer.h"

namespace fuzz {

class ScriptedDoer final : public http::Doer {
 public:
  ScriptedDoer(FuzzedDataProvider& input, std::vector<std::string> headerNames, size_t maxBodyBytes = 4096);

  // Also a property check: every request a client makes of a peer's answer
  // goes to an absolute http or https address.
  [[nodiscard]] base::Result<http::Response> send(const base::Context& ctx,
                                                  const http::Request& request) override;

  size_t sends() const { return sends_; }

 private:
  // Clients that retry stop at their own limits; this bounds one that would not.
  static constexpr size_t kMaxSends = 64;

  FuzzedDataProvider& input_;
  std::vector<std::string> headerNames_;
  size_t maxBodyBytes_;
  size_t sends_ = 0;
};

}  // namespace fuzz
