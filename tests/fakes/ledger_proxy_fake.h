// A scripted JSON-RPC proxy of the ledger daemon on 127.0.0.1. It checks
// that every request has the JSON-RPC 2.0 form the daemon takes, records it,
// and answers with the reply scripted for its method.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fakes/http_fake.h"

namespace fakes {

struct LedgerCall {
  std::string body;                      // as received
  std::vector<std::string> memberOrder;  // top-level members in the order sent
  std::vector<std::string> paramOrder;   // "params" members in the order sent
  std::string method;
  nlohmann::json params;  // object, or null when the body had none
  HeaderList headers;
  // Empty when the body had the request form: an object with exactly
  // "method" (text), "params" (object), "id" (0) and "jsonrpc" ("2.0"), in
  // that order; otherwise what was wrong. Such a request gets a 400.
  std::string problem;
};

class LedgerProxyFake {
 public:
  using Responder = std::function<Reply(const LedgerCall&)>;

  explicit LedgerProxyFake(std::string path = "/api/v1/proxy");

  // The endpoint address to give the client.
  std::string url() const { return http_.url(path_); }

  // Replies for calls of `method`; a later call replaces an earlier one. A
  // method without a reply gets the JSON-RPC error -32601.
  void onMethod(const std::string& method, Responder responder);
  void onMethod(const std::string& method, Reply reply);
  // The n-th call of `method` gets the n-th reply; the last one repeats.
  void onMethodSequence(const std::string& method, std::vector<Reply> replies);

  std::vector<LedgerCall> calls() const;

  // {"jsonrpc": "2.0", "result": ..., "id": 0}
  static Reply result(const nlohmann::json& result);
  // {"jsonrpc": "2.0", "error": {"code", "message"[, "data"]}, "id": 0}
  static Reply error(int code, const std::string& message, const nlohmann::json& data = nullptr);

 private:
  Reply handle(const RecordedRequest& request);

  std::string path_;
  mutable std::mutex mu_;
  std::map<std::string, Responder> responders_;
  std::vector<LedgerCall> calls_;
  HttpFake http_;  // last: its threads stop before the members above go
};

}  // namespace fakes
