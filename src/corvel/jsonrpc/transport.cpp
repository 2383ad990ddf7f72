/*
 * Turns a method name and parameters into one HTTP POST and the answer into an RPCResponse or an
 * error. Call builds the body with requestBody, sends it through the client and hands the received
 * bytes to parseReply, which passes a non-null "error" member on to parseError. An error object
 * sent by the server still counts as a successful result: it comes back in RPCResponse::error, and
 * the caller has to look there. A failed result means that sending failed or that the reply was
 * unreadable or null.
 */
#include "corvel/jsonrpc/transport.h"

#include <fmt/format.h>

#include "base/http/errors.h"

namespace corvel::jsonrpc {

namespace {

constexpr std::string_view kJsonType = "application/json";

base::Error unexpectedMember(std::string_view where, std::string_view name) {
  return base::Error(fmt::format("unknown member \"{}\" in {}", name, where));
}

// Member names are checked before any value is read, so an unknown member is reported even when
// "code" also has the wrong type.
base::Result<RPCError> parseError(const base::Json& value) {
  if (!value.is_object())
    return base::fail(
        base::Error("member \"error\": cannot read " + std::string(value.type_name()) + " as object"));
  RPCError error;
  for (const auto& [name, member] : value.items()) {
    if (name != "code" && name != "message" && name != "data")
      return base::fail(unexpectedMember("\"error\"", name));
  }
  try {
    base::readMember(value, "code", error.code);
    base::readMember(value, "message", error.message);
  } catch (const base::JsonDecodeFailure& e) {
    return base::fail(base::Error(std::string("member \"error\": ") + e.what()));
  }
  // Any JSON type is accepted for "data"; the value is passed on without being interpreted.
  if (auto it = value.find("data"); it != value.end()) error.data = *it;
  return error;
}

// Statuses of 400 and more mark the failure, so callers can tell them.
base::Error withStatus(std::string text, int status, const base::Error& cause) {
  // An unreadable body under status 502 gives an error carrying StatusCode{502}; under status 200
  // it gives a plain one. Both keep the cause.
  if (status >= 400) return base::Error::withPayload(std::move(text), http::StatusCode{status}, {cause});
  return base::Error(std::move(text), {cause});
}

}  // namespace

std::string requestBody(std::string_view method, const base::Json& params) {
  // Built by hand: the members' order is part of the request form, while
  // base::Json keeps object keys sorted, which is what the parameters want.
  // Bytes of a text that are not UTF-8 go out as U+FFFD: an id read from
  // elsewhere must not make the call throw.
  constexpr auto kReplace = base::Json::error_handler_t::replace;
  // Doubled braces are fmt's escape for literal ones. Dumping the method as a JSON string adds its
  // quotes and escapes, and the indent of -1 keeps the output compact: method "m" with an empty
  // object gives {"method":"m","params":{},"id":0,"jsonrpc":"2.0"}.
  return fmt::format(R"({{"method":{},"params":{},"id":0,"jsonrpc":"2.0"}})",
                     base::Json(method).dump(-1, ' ', false, kReplace),
                     params.dump(-1, ' ', false, kReplace));
}

base::Result<std::optional<RPCResponse>> parseReply(std::string_view body) {
  auto parsed = base::parseJson(body);
  if (!parsed) return base::fail(base::wrap(parsed.error(), "invalid JSON"));
  base::Json value = std::move(*parsed);
  // A body of null is valid JSON, so it yields an empty optional here, which Call turns into the
  // "rpc response missing" error.
  if (value.is_null()) return std::optional<RPCResponse>();
  if (!value.is_object())
    return base::fail(base::Error("cannot read " + std::string(value.type_name()) + " as object"));

  RPCResponse reply;
  for (const auto& [name, member] : value.items()) {
    // These two are known names but are read after the loop, where the decode exceptions are
    // caught.
    if (name == "jsonrpc" || name == "id") continue;
    if (name == "result") {
      reply.result = member;
    } else if (name == "error") {
      // An explicit "error": null counts as no error, so reply.error stays empty and callers can
      // test it for presence alone.
      if (member.is_null()) continue;
      auto error = parseError(member);
      if (!error) return base::fail(error.error());
      reply.error = std::move(*error);
    } else {
      return base::fail(unexpectedMember("reply", name));
    }
  }
  try {
    base::readMember(value, "jsonrpc", reply.jsonrpc);
    base::readMember(value, "id", reply.id);
  } catch (const base::JsonDecodeFailure& e) {
    return base::fail(base::Error(e.what()));
  }
  return std::optional<RPCResponse>(std::move(reply));
}

Transport::Transport(std::string endpoint, http::Client client)
    : endpoint_(std::move(endpoint)), client_(std::move(client)) {}

base::Result<RPCResponse> Transport::Call(const base::Context& ctx, std::string_view method,
                                          const base::Json& params) const {
  http::Request request;
  request.method = "POST";
  request.url = endpoint_;
  request.headers.add("Content-Type", std::string(kJsonType));
  request.headers.add("Accept", std::string(kJsonType));
  request.body = http::Body::bytes(requestBody(method, params));

  auto response = client_.send(ctx, request);
  // No response means no HTTP status either, so this error carries just its cause.
  if (!response) {
    return base::fail(
        base::Error(fmt::format("rpc call {}() on {}: {}", method, endpoint_, response.error().text()),
                    {response.error()}));
  }
  auto reply = parseReply(response->body);
  if (!reply) {
    return base::fail(
        withStatus(fmt::format("rpc call {}() on {} status code: {}. could not decode body to rpc "
                               "response: {}",
                               method, endpoint_, response->status, reply.error().text()),
                   response->status, reply.error()));
  }
  if (!reply->has_value()) {
    return base::fail(withStatus(fmt::format("rpc call {}() on {} status code: {}. rpc response missing",
                                             method, endpoint_, response->status),
                                 response->status, base::Error("rpc response missing")));
  }
  // The first star opens the Result, the second the optional; the two checks above guarantee that
  // both are filled.
  return std::move(**reply);
}

}  // namespace corvel::jsonrpc
