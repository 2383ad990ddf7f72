/*
 * Checks one JSON-RPC call over HTTP, from the bytes of the request to the parsed reply or error.
 * Most tests hand a canned reply to call(), which registers it on a local fake and posts to it;
 * the request form is checked against a ledger proxy fake that records what it receives. A reply
 * that parses is a success for the transport even when it carries an RPC error, so callers have to
 * look at both the returned result and its error member. Transport errors begin with the method
 * name and the endpoint.
 */
#include "corvel/jsonrpc/transport.h"

#include <gtest/gtest.h>

#include "base/http/errors.h"
#include "fakes/http_fake.h"
#include "fakes/ledger_proxy_fake.h"

namespace corvel::jsonrpc {
namespace {

fakes::Reply body(std::string text, int status = 200) {
  fakes::Reply reply;
  reply.status = status;
  reply.body = std::move(text);
  return reply;
}

class TransportTest : public ::testing::Test {
 protected:
  // The reply is registered on the fixture's one fake just before the request, so a test can call
  // this repeatedly with different replies.
  base::Result<RPCResponse> call(const fakes::Reply& reply, const std::string& method = "status") {
    http_.on("POST", "/", reply);
    return Transport(http_.url("/"), http::Client())
        .Call(base::Context::background(), method, base::Json::object());
  }
  fakes::HttpFake http_;
};

TEST_F(TransportTest, requestHasTheJsonRpcForm) {
  fakes::LedgerProxyFake proxy;
  proxy.onMethod("claim_search", fakes::LedgerProxyFake::result({{"items", base::Json::array()}}));
  // The keys are out of order on purpose: in the recorded body the params come out sorted, while
  // the envelope keeps its own order of method, params, id, jsonrpc. The null is sent and not
  // dropped.
  base::Json params = {{"page_size", 3}, {"claim_id", "abc"}, {"no_totals", nullptr}};
  auto reply =
      Transport(proxy.url(), http::Client()).Call(base::Context::background(), "claim_search", params);
  ASSERT_TRUE(reply.has_value()) << reply.error().text();
  EXPECT_TRUE(reply->result.contains("items"));

  auto calls = proxy.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].problem, "");
  EXPECT_EQ(
      calls[0].body,
      R"({"method":"claim_search","params":{"claim_id":"abc","no_totals":null,"page_size":3},"id":0,"jsonrpc":"2.0"})");
  // Wraps the recorded headers just to use the lookup of RecordedRequest; its other fields stay
  // blank.
  fakes::RecordedRequest recorded{"", "", "", calls[0].headers, ""};
  EXPECT_EQ(recorded.header("Content-Type"), "application/json");
  EXPECT_EQ(recorded.header("Accept"), "application/json");
}

// Replies are read strictly: one unexpected top-level member rejects the whole reply, though its
// result is well formed. The message mentions status 200, but the error carries no status code,
// because the HTTP exchange itself succeeded.
TEST_F(TransportTest, replyWithAnUnknownMemberFailsWithTheStatus) {
  auto reply = call(body(R"({"jsonrpc": "2.0", "result": {}, "id": 0, "extra": 1})"));
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().text(),
            "rpc call status() on " + http_.url("/") +
                " status code: 200. could not decode body to rpc response: unknown member "
                "\"extra\" in reply");
  EXPECT_FALSE(http::statusCodeOf(reply.error()).has_value());
}

TEST_F(TransportTest, unreadableReplyOfAFailedRequestCarriesTheStatus) {
  auto reply = call(body("<html>bad gateway</html>", 502));
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().text().starts_with("rpc call status() on " + http_.url("/") +
                                               " status code: 502. could not decode body to rpc response: "))
      << reply.error().text();
  // For a failed request the code can also be read from the error itself, so callers needn't
  // search the text.
  EXPECT_EQ(http::statusCodeOf(reply.error()), 502);
}

// "null" is valid JSON, so this is not a decoding failure and gets its own message.
TEST_F(TransportTest, nullReplyIsAMissingResponse) {
  auto reply = call(body("null", 404));
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().text(),
            "rpc call status() on " + http_.url("/") + " status code: 404. rpc response missing");
  EXPECT_EQ(http::statusCodeOf(reply.error()), 404);
}

TEST_F(TransportTest, errorMembersAreCheckedToo) {
  auto extra = call(body(R"({"error": {"code": 1, "message": "m", "stack": "x"}})"));
  ASSERT_FALSE(extra.has_value());
  EXPECT_TRUE(extra.error().text().ends_with("unknown member \"stack\" in \"error\""))
      << extra.error().text();

  // An HTTP status of 500 does not turn a readable RPC error into a transport failure; the code,
  // message and data reach the caller unchanged.
  auto ok =
      call(body(R"({"jsonrpc": "2.0", "error": {"code": -32000, "message": "boom", "data": {"name": "E"}},
                          "id": 0})",
                500));
  ASSERT_TRUE(ok.has_value()) << ok.error().text();
  ASSERT_TRUE(ok->error.has_value());
  EXPECT_EQ(ok->error->code, -32000);
  EXPECT_EQ(ok->error->message, "boom");
  EXPECT_EQ(ok->error->data["name"], "E");
}

// Both values are the limits of their 64-bit types, 2^64 - 1 and -2^63. Reading integers through a
// double, which is exact up to 2^53, would turn the first into 2^64.
TEST_F(TransportTest, numbersStayExactInTheResult) {
  auto reply = call(body(R"({"result": {"height": 18446744073709551615, "amount": -9223372036854775808}})"));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->result["height"].get<std::uint64_t>(), 18446744073709551615u);
  EXPECT_EQ(reply->result["amount"].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
}

// One bad byte or lone surrogate anywhere in a page of results must not
// lose the whole page; a tower of nesting is refused before it is walked.
TEST_F(TransportTest, repliesAreReadWithReplacementsAndANestingLimit) {
  auto page =
      call(body("{\"result\": {\"items\": [{\"name\": \"a\xFF\", \"unread\": \"\\ud800\"},"
                " {\"name\": \"b\"}]}}"));
  ASSERT_TRUE(page.has_value()) << page.error().text();
  ASSERT_EQ(page->result["items"].size(), 2u);
  EXPECT_EQ(page->result["items"][0]["name"], "a\xEF\xBF\xBD");
  EXPECT_EQ(page->result["items"][1]["name"], "b");

  // The brackets balance, so depth is the one thing wrong with this reply.
  auto tower = call(body(R"({"result": )" + std::string(100'000, '[') + std::string(100'000, ']') + "}"));
  ASSERT_FALSE(tower.has_value());
  EXPECT_TRUE(base::is(tower.error(), base::ErrJsonTooDeep)) << tower.error().text();
}

TEST(TransportFailureTest, unreachableEndpointNamesTheCall) {
  std::string endpoint;
  {
    // The fake is destroyed at the end of this block, which leaves an address that was valid a
    // moment ago and now has no listener. The URL is copied out first.
    fakes::HttpFake closed;
    endpoint = closed.url("/");
  }
  auto reply =
      Transport(endpoint, http::Client()).Call(base::Context::background(), "version", base::Json::object());
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().text().starts_with("rpc call version() on " + endpoint + ": "))
      << reply.error().text();
  EXPECT_TRUE(http::isNetworkFailure(reply.error()));
}

}  // namespace
}  // namespace corvel::jsonrpc
