/*
 * Carries a call from typed arguments to the transport and sorts its outcome. callNoDecode logs
 * the call, sends it and returns either a wrapped transport error, a daemon error or the bare
 * result, which call<T> in the header decodes. SetRPCTimeout swaps the transport without a lock,
 * so it has to come before the client is shared.
 */
#include "corvel/jsonrpc/client.h"

#include <fmt/format.h>

#include "corvel/errors/errors.h"
#include "corvel/jsonrpc/error.h"

namespace corvel::jsonrpc {

namespace {

Error daemonError(const RPCError& reply) {
  Error error{reply.code, {}, reply.message};
  if (reply.data.is_object()) {
    // The name is optional detail: if data is no object or holds no string "name", Name stays
    // empty and the code and message still get through.
    if (auto name = reply.data.find("name"); name != reply.data.end() && name->is_string()) {
      error.Name = name->get<std::string>();
    }
  }
  return error;
}

}  // namespace

Client NewClient(std::string_view address, std::string_view localDaemonAddress) {
  std::string endpoint(address.empty() ? localDaemonAddress : address);
  return Client(endpoint, Transport(endpoint, http::Client()));
}

void Client::SetRPCTimeout(base::Duration timeout) {
  http::ClientOptions options;
  options.timeout = timeout;
  conn_ = Transport(address_, http::Client(options));
}

base::Result<base::Json> Client::callNoDecode(const base::Context& ctx, std::string_view method,
                                              const Params& params) const {
  // Checked first, so the parameters are not formatted when debug logging is off.
  if (log_.enabled(base::log::Level::debug))
    log_.debug(fmt::format("jsonrpc: {} {}", method, debugParams(params)));
  auto reply = conn_.Call(ctx, method, params);
  if (!reply) return base::fail(errors::Wrap(reply.error()));
  if (reply->error) return base::fail(daemonError(*reply->error).toError());
  return std::move(reply->result);
}

base::Result<ClaimSearchResponse> Client::ClaimSearch(ClaimSearchArgs args) const {
  return ClaimSearch(base::Context::background(), std::move(args));
}

base::Result<ClaimSearchResponse> Client::ClaimSearch(const base::Context& ctx, ClaimSearchArgs args) const {
  // Tests for presence, not for the value: an explicit false is kept.
  if (!args.NoTotals) args.NoTotals = true;
  if (!args.IncludeProtobuf) args.IncludeProtobuf = true;
  return call<ClaimSearchResponse>(ctx, "claim_search", claimSearchParams(args));
}

}  // namespace corvel::jsonrpc
