// JSON-RPC 2.0 over HTTP POST, as the ledger daemon and its proxies speak it.
//
// A call posts {"method", "params", "id": 0, "jsonrpc": "2.0"} (members in
// that order, parameters in ascending key order) and reads one reply object
// whose only members may be "jsonrpc", "result", "error" and "id". The HTTP
// status of a readable reply plays no part; that of an unreadable one is
// carried by the error (http::statusCodeOf) when it is 400 or more.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/http/client.h"
#include "base/json_members.h"

namespace corvel::jsonrpc {

struct RPCError {
  std::int64_t code = 0;
  std::string message;
  base::Json data;  // null when the reply has none
};

struct RPCResponse {
  std::string jsonrpc;
  base::Json result;  // null when absent
  std::optional<RPCError> error;
  std::int64_t id = 0;
};

class Transport {
 public:
  Transport(std::string endpoint, http::Client client);

  // `params` must be an object (an empty one for a call without parameters).
  [[nodiscard]] base::Result<RPCResponse> Call(const base::Context& ctx, std::string_view method,
                                               const base::Json& params) const;

  const std::string& endpoint() const { return endpoint_; }

 private:
  std::string endpoint_;
  // A handle whose sends are safe from any thread; it is mutable only
  // because sending is not a const operation of the handle.
  mutable http::Client client_;
};

// The request body of a call, exactly as it is sent.
std::string requestBody(std::string_view method, const base::Json& params);

// The reply body read strictly: an object with only the members above.
// Null gives no reply.
[[nodiscard]] base::Result<std::optional<RPCResponse>> parseReply(std::string_view body);

}  // namespace corvel::jsonrpc
