/*
 * Plays the server side of an HTTP exchange with bytes drawn from the fuzzer's input. Each send
 * checks the address, drains a streamed request body, then draws in turn a possible failure, a
 * status, header fields and a body. The body is returned in the response or, if the request has a
 * sink, handed to that in pieces. The input is shared with the caller, so the order of draws on
 * both sides decides what each answer holds.
 */
#include "support/scripted_doer.h"

#include <array>

#include "base/http/body_sink.h"
#include "support/check.h"

namespace fuzz {
namespace {

// Reads a streamed body as a transport would, holding the source to the
// size it announced.
void drain(const base::Context& ctx, http::BodySource& source) {
  std::optional<uint64_t> announced = source.size();
  std::array<char, 4096> buffer{};
  uint64_t total = 0;
  for (;;) {
    auto n = source.read(ctx, buffer);
    // A failed read ends the loop just as the end of the body does.
    if (!n || *n == 0) break;
    require(*n <= buffer.size(), "a body source fills at most its buffer");
    total += *n;
    // Only an excess stops the run: with 5000 bytes announced, reads of 4096 and 904 pass and one
    // further byte does not. A body that ends short is let through.
    if (announced) require(total <= *announced, "a body source gives no more than its announced size");
  }
}

bool isHttpAddress(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

}  // namespace

// The provider is kept by reference, so it must outlive this object.
ScriptedDoer::ScriptedDoer(FuzzedDataProvider& input, std::vector<std::string> headerNames,
                           size_t maxBodyBytes)
    : input_(input), headerNames_(std::move(headerNames)), maxBodyBytes_(maxBodyBytes) {}

base::Result<http::Response> ScriptedDoer::send(const base::Context& ctx, const http::Request& request) {
  require(isHttpAddress(request.url), "requests go to http or https addresses");
  if (request.body.kind() == http::Body::Kind::stream && request.body.source()) {
    drain(ctx, *request.body.source());
  }
  // The count goes up before the comparison, so the 64th send can still be answered and the 65th
  // fails.
  if (++sends_ > kMaxSends || input_.remaining_bytes() == 0) {
    return base::fail("connection refused (scripted answers exhausted)");
  }
  if (input_.ConsumeIntegralInRange<int>(0, 15) == 0) return base::fail("connection reset by peer");

  http::Response response;
  static constexpr int kCommon[] = {200, 201, 204, 301, 400, 401, 403, 404, 409,
                                    410, 412, 413, 423, 429, 460, 500, 503};
  response.status =
      input_.ConsumeBool() ? input_.PickValueInArray(kCommon) : input_.ConsumeIntegralInRange(0, 999);
  for (const std::string& name : headerNames_) {
    if (input_.ConsumeBool()) response.headers.add(name, input_.ConsumeRandomLengthString(64));
  }
  // An answer to HEAD has no body, and no input is spent on one.
  std::string body =
      request.method == "HEAD" ? std::string() : input_.ConsumeRandomLengthString(maxBodyBytes_);
  response.url = request.url;
  if (request.sink == nullptr) {
    response.body = std::move(body);
    return response;
  }
  // A sink takes the body as it arrives, in pieces.
  if (auto begun = request.sink->begin(response.status, response.headers); !begun)
    return base::fail(begun.error());
  // A body of 1200 bytes arrives as 512, 512 and 176; an empty one causes no write after begin.
  for (size_t at = 0; at < body.size(); at += 512) {
    if (auto written = request.sink->write(std::string_view(body).substr(at, 512)); !written) {
      return base::fail(written.error());
    }
  }
  return response;
}

}  // namespace fuzz
