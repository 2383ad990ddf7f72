/*
 * Answers JSON-RPC calls from replies that a test scripts per method. The HTTP fake passes each
 * POST on the path to handle(), which parses and checks the body, records the call, then picks the
 * responder registered for its method. The mutex guards the responder map and the call list, which
 * tests and HTTP threads share; responders themselves run outside it.
 */
#include "fakes/ledger_proxy_fake.h"

#include <memory>

namespace fakes {

namespace {

using Ordered = nlohmann::ordered_json;

Reply jsonReply(const nlohmann::json& body, int status = 200) {
  Reply reply;
  reply.status = status;
  reply.headers = {{"Content-Type", "application/json"}};
  reply.body = body.dump();
  return reply;
}

// What makes `body` differ from the request form, or "" when nothing does.
std::string checkForm(const Ordered& body) {
  if (!body.is_object()) return "the body is not an object";
  // Comparing whole lists catches a missing, extra or misplaced member at once. It also ensures
  // that the lookups below find their members. The check needs ordered_json, since plain
  // nlohmann::json sorts its keys and would lose the order sent.
  std::vector<std::string> expected = {"method", "params", "id", "jsonrpc"};
  std::vector<std::string> found;
  for (const auto& [key, value] : body.items()) found.push_back(key);
  if (found != expected) return "members are not method, params, id, jsonrpc in this order";
  if (!body["method"].is_string()) return "method is not text";
  if (!body["params"].is_object()) return "params is not an object";
  if (body["id"] != 0) return "id is not 0";
  if (body["jsonrpc"] != "2.0") return "jsonrpc is not \"2.0\"";
  return "";
}

}  // namespace

LedgerProxyFake::LedgerProxyFake(std::string path) : path_(std::move(path)) {
  http_.on("POST", path_, [this](const RecordedRequest& request) { return handle(request); });
}

Reply LedgerProxyFake::result(const nlohmann::json& result) {
  return jsonReply({{"jsonrpc", "2.0"}, {"result", result}, {"id", 0}});
}

Reply LedgerProxyFake::error(int code, const std::string& message, const nlohmann::json& data) {
  nlohmann::json error = {{"code", code}, {"message", message}};
  // Null data leaves the member out, rather than sending "data": null.
  if (!data.is_null()) error["data"] = data;
  return jsonReply({{"jsonrpc", "2.0"}, {"error", error}, {"id", 0}});
}

void LedgerProxyFake::onMethod(const std::string& method, Responder responder) {
  std::lock_guard lock(mu_);
  responders_[method] = std::move(responder);
}

void LedgerProxyFake::onMethod(const std::string& method, Reply reply) {
  onMethod(method, [reply](const LedgerCall&) { return reply; });
}

void LedgerProxyFake::onMethodSequence(const std::string& method, std::vector<Reply> replies) {
  // handle() copies the responder for each call, so the position lives behind a shared pointer and
  // all copies advance the same one.
  auto next = std::make_shared<size_t>(0);
  auto script = std::make_shared<std::vector<Reply>>(std::move(replies));
  // The responder runs under no lock of the fake, and calls of one method
  // may come from several threads: keep the counter to itself.
  auto mu = std::make_shared<std::mutex>();
  onMethod(method, [next, script, mu](const LedgerCall&) {
    std::lock_guard lock(*mu);
    // With two replies, successive calls read index 0, 1, 1, 1. The script must hold at least one
    // reply.
    size_t at = std::min(*next, script->size() - 1);
    ++*next;
    return (*script)[at];
  });
}

std::vector<LedgerCall> LedgerProxyFake::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

Reply LedgerProxyFake::handle(const RecordedRequest& request) {
  LedgerCall call;
  call.body = request.body;
  call.headers = request.headers;
  // With exceptions off, bad JSON yields a discarded value, which becomes a recorded problem.
  Ordered body = Ordered::parse(request.body, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded()) {
    call.problem = "the body is not JSON";
  } else {
    call.problem = checkForm(body);
    if (body.is_object()) {
      for (const auto& [key, value] : body.items()) call.memberOrder.push_back(key);
      if (body.contains("method") && body["method"].is_string())
        call.method = body["method"].get<std::string>();
      if (body.contains("params") && body["params"].is_object()) {
        for (const auto& [key, value] : body["params"].items()) call.paramOrder.push_back(key);
        // Dumping and parsing again turns the ordered value into the plain json type of
        // LedgerCall.
        call.params = nlohmann::json::parse(body["params"].dump());
      }
    }
  }

  Responder responder;
  {
    // The responder is copied out under the lock and called after its release, so it may itself
    // use onMethod() or calls().
    std::lock_guard lock(mu_);
    calls_.push_back(call);
    if (auto it = responders_.find(call.method); it != responders_.end()) responder = it->second;
  }
  // A malformed request gets the 400 even when its method has a scripted reply.
  if (!call.problem.empty())
    return jsonReply({{"error", {{"code", -32600}, {"message", call.problem}}}}, 400);
  if (!responder) return error(-32601, "method not found: " + call.method);
  return responder(call);
}

}  // namespace fakes
