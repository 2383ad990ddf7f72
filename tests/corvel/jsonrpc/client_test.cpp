/*
 * Runs the JSON-RPC client against a scripted fake proxy and checks both directions of the
 * traffic. A test first sets the reply for a method, then calls the client, and finally reads the
 * recorded calls to compare the parameters that were sent. Other cases cover claims decoded from
 * hex, failures in replies and arguments, the masked diagnostic trace, text that is not UTF-8, and
 * the timeout.
 */
#include "corvel/jsonrpc/client.h"

#include <gtest/gtest.h>

#include "base/hex.h"
#include "base/log/capturing_handler.h"
#include "corvel/jsonrpc/error.h"
#include "corvel/schema/wire.h"
#include "fakes/ledger_proxy_fake.h"

namespace corvel::jsonrpc {
namespace {

using namespace std::string_literals;
using fakes::LedgerProxyFake;

// A signed stream claim value in hex: a 61-second video with a title.
std::string streamClaimHex(std::string_view title) {
  // Builds the message by field number, innermost part first. Field 5 of the stream is read back
  // below as the release time, and field 3 inside field 11 as the video's duration of 61.
  std::string stream = wire::varintField(5, 1700000000) + wire::bytesField(11, wire::varintField(3, 61));
  std::string claim = wire::bytesField(1, stream) + wire::bytesField(8, title) +
                      wire::bytesField(10, wire::bytesField(5, "https://thumbs.example/t.jpg"));
  // One leading byte and 84 filler bytes stand before the claim message. The client has to step
  // over them, or the title and the other fields would not come out.
  return base::encodeHex("\x01" + std::string(84, 'h') + claim);
}

// One search item as the daemon sends it. The title passed in goes only into the hex data, while
// "value" carries a different one, so a test can tell which source the client used.
base::Json claimJson(std::string_view id, std::string_view title) {
  return {{"claim_id", id},
          {"permanent_url", "corvel://video#" + std::string(id)},
          {"nout", 0},
          {"height", 1234567},
          {"value", {{"title", "the daemon's own rendering, ignored"}}},
          {"protobuf", streamClaimHex(title)}};
}

class LedgerClientTest : public ::testing::Test {
 protected:
  // Must be declared before client_, whose initialiser asks the proxy for its address; members are
  // initialised in declaration order.
  LedgerProxyFake proxy_;
  Client client_ = NewClient(proxy_.url());
};

TEST_F(LedgerClientTest, claimSearchSendsTheRequestForm) {
  proxy_.onMethod("claim_search", LedgerProxyFake::result({{"items", base::Json::array()}, {"page", 2}}));
  ClaimSearchArgs args;
  args.ChannelIDs = {{"chan1"}};
  args.ClaimType = {{"stream"}};
  args.OrderBy = {{"release_time"}};
  // An explicit false has to be sent, since leaving it out would mean that the caller did not
  // choose.
  args.HasNoSource = false;
  args.Page = 2;
  args.PageSize = 50;
  auto response = client_.ClaimSearch(args);
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->Page, 2u);

  auto calls = proxy_.calls();
  ASSERT_EQ(calls.size(), 1u);
  const fakes::LedgerCall& call = calls[0];
  EXPECT_EQ(call.problem, "");
  EXPECT_EQ(call.memberOrder, (std::vector<std::string>{"method", "params", "id", "jsonrpc"}));
  EXPECT_EQ(call.method, "claim_search");
  // The parameters go out in alphabetical order. include_protobuf and no_totals were not set
  // above, yet both are sent as true; other unset arguments do not appear.
  EXPECT_EQ(call.paramOrder,
            (std::vector<std::string>{"channel_ids", "claim_type", "has_no_source", "include_protobuf",
                                      "no_totals", "order_by", "page", "page_size"}));
  EXPECT_EQ(call.params, base::Json::parse(R"({"channel_ids": ["chan1"], "claim_type": ["stream"],
      "has_no_source": false, "include_protobuf": true, "no_totals": true, "order_by": ["release_time"],
      "page": 2, "page_size": 50})"));
}

TEST_F(LedgerClientTest, claimSearchKeepsGivenFlagsAndSendsZeroPages) {
  proxy_.onMethod("claim_search", LedgerProxyFake::result({{"items", base::Json::array()}}));
  ClaimSearchArgs args;
  // An empty text or an empty list counts as given and is sent, unlike an unset argument.
  // Likewise, the two flags set to false must not be replaced by their default of true.
  args.ClaimID = "";
  args.NoTotals = false;
  args.IncludeProtobuf = false;
  args.AnyTags = std::vector<std::string>{};
  ASSERT_TRUE(client_.ClaimSearch(args).has_value());
  // Neither page field was set, yet both are sent as 0.
  EXPECT_EQ(proxy_.calls().at(0).params, base::Json::parse(R"({"claim_id": "", "any_tags": [],
      "include_protobuf": false, "no_totals": false, "page": 0, "page_size": 0})"));
}

TEST_F(LedgerClientTest, scriptedHexClaimBecomesAReadableClaim) {
  proxy_.onMethod("claim_search",
                  LedgerProxyFake::result({{"items", {claimJson("c1", "First"), claimJson("c2", "Second")}},
                                           {"page", 1},
                                           {"page_size", 50},
                                           {"total_pages", 1}}));
  auto response = client_.ClaimSearch({});
  ASSERT_TRUE(response.has_value()) << response.error().text();
  ASSERT_EQ(response->Claims.size(), 2u);
  const Claim& first = response->Claims[0];
  EXPECT_EQ(first.ClaimID, "c1");
  EXPECT_EQ(first.PermanentURL, "corvel://video#c1");
  EXPECT_EQ(first.Height, 1234567);
  // The title comes from the hex data and not from the daemon's "value" member.
  EXPECT_EQ(first.Value.title(), "First");
  EXPECT_EQ(first.Value.thumbnail().url(), "https://thumbs.example/t.jpg");
  EXPECT_EQ(first.Value.stream().release_time(), 1700000000);
  EXPECT_EQ(first.Value.stream().video().duration(), 61u);
  EXPECT_EQ(response->Claims[1].Value.title(), "Second");
  EXPECT_EQ(response->TotalPages, 1u);
}

TEST_F(LedgerClientTest, negativeOutputIndexFailsTheDecoding) {
  base::Json claim = claimJson("c1", "First");
  claim["nout"] = -1;
  proxy_.onMethod("claim_search", LedgerProxyFake::result({{"items", {claim}}}));
  auto response = client_.ClaimSearch({});
  ASSERT_FALSE(response.has_value());
  // The message gives the path to the bad field, including the item's index.
  EXPECT_EQ(response.error().text(), "cannot decode items[0].nout: must be unsigned int");
  // The fixed error must still be found beneath the added path text.
  EXPECT_TRUE(base::is(response.error(), ErrNotUnsigned));
}

TEST_F(LedgerClientTest, replyWithAnUnknownTopLevelMemberFails) {
  fakes::Reply reply = LedgerProxyFake::result({{"items", base::Json::array()}});
  // The body is replaced by hand to add a top-level member the client does not know. Its "items"
  // list is valid, so the extra member alone causes the failure.
  reply.body = R"({"jsonrpc": "2.0", "result": {"items": []}, "id": 0, "warning": "x"})";
  proxy_.onMethod("claim_search", reply);
  auto response = client_.ClaimSearch({});
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().text(),
            "rpc call claim_search() on " + proxy_.url() +
                " status code: 200. could not decode body to rpc response: unknown member "
                "\"warning\" in reply");
}

TEST_F(LedgerClientTest, daemonErrorCarriesCodeNameAndMessage) {
  // The replies are used in order, one for each call: the first error carries a name in its data,
  // the second does not.
  proxy_.onMethodSequence("claim_search",
                          {LedgerProxyFake::error(-32500, "claim not found", {{"name", "NotFound"}}),
                           LedgerProxyFake::error(-32000, "plain failure")});
  auto named = client_.ClaimSearch({});
  ASSERT_FALSE(named.has_value());
  EXPECT_EQ(named.error().text(), "Error in daemon: claim not found");
  // The text holds only the message, so a caller that needs the code or the name has to fetch this
  // record from the error.
  const Error* record = base::as<Error>(named.error());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Code, -32500);
  EXPECT_EQ(record->Name, "NotFound");
  EXPECT_EQ(record->Message, "claim not found");

  auto plain = client_.ClaimSearch({});
  ASSERT_FALSE(plain.has_value());
  ASSERT_NE(base::as<Error>(plain.error()), nullptr);
  // A missing name is read as an empty text and is not a failure of its own.
  EXPECT_EQ(base::as<Error>(plain.error())->Name, "");
}

TEST_F(LedgerClientTest, emptyAddressMeansTheLocalDaemon) {
  EXPECT_EQ(kLocalDaemonAddress, "http://localhost:5279/");
  EXPECT_EQ(NewClient("").address(), "http://localhost:5279/");
  // The local daemon's address is a setting too: pointed at the fake here.
  Client local = NewClient("", proxy_.url());
  proxy_.onMethod("version", LedgerProxyFake::result({{"version", "0.9"}}));
  auto version = local.Version();
  ASSERT_TRUE(version.has_value()) << version.error().text();
  EXPECT_EQ(version->Version, "0.9");
  // A call without arguments still sends an empty object as its params.
  EXPECT_EQ(proxy_.calls().at(0).params, base::Json::object());
}

TEST_F(LedgerClientTest, argumentChecksFailBeforeAnyCall) {
  // These list calls refuse page 0 themselves, whereas ClaimSearch sends it on.
  EXPECT_EQ(client_.ChannelList(std::nullopt, 0, 10, std::nullopt).error().text(), "pages start from 1");
  EXPECT_EQ(client_.ClaimList(std::nullopt, 0, 10).error().text(), "pages start from 1");
  // A txid alone is not enough, because it needs the output number to point at one output.
  EXPECT_EQ(client_.SupportAbandon(std::nullopt, "txid", std::nullopt, std::nullopt).error().text(),
            "either claimID or txid+nout must be supplied");
  // An account by itself does not select anything to spend, so the call is refused.
  EXPECT_EQ(client_.TxoSpend(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "acct")
                .error()
                .text(),
            "either txoType or claimID or channelID or name or txid must be supplied");
  // No request may have reached the proxy: the checks come before the network.
  EXPECT_TRUE(proxy_.calls().empty());
}

TEST_F(LedgerClientTest, operationsSendTheirParameters) {
  proxy_.onMethod("channel_list",
                  LedgerProxyFake::result({{"items", {claimJson("ch", "Chan")}}, {"total_pages", 1}}));
  proxy_.onMethod("account_balance", LedgerProxyFake::result({{"available", "1.25"}, {"total", "2.5"}}));
  proxy_.onMethod("stream_create", LedgerProxyFake::result({{"txid", "tx1"}, {"total_fee", "0.0001"}}));
  proxy_.onMethod("wallet_create", LedgerProxyFake::result({{"id", "w"}, {"name", "W"}}));

  auto channels = client_.ChannelList("acct", 1, 20, std::nullopt);
  ASSERT_TRUE(channels.has_value()) << channels.error().text();
  EXPECT_EQ(channels->Items.at(0).Value.title(), "Chan");
  auto balance = client_.AccountBalance(std::nullopt);
  ASSERT_TRUE(balance.has_value());
  EXPECT_EQ(balance->Available.String(), "1.25");

  StreamCreateOptions options;
  options.Claim.Title = "T";
  options.Claim.Tags = {"a"};
  // The amount is sent in its shortest form, so "1.50" arrives as "1.5". The unset address still
  // goes out, as null.
  options.Fee = FeeOptions{"USD", Decimal::parse("1.50").value(), std::nullopt};
  // Zero is a given value here, so "duration" has to appear in the request.
  options.Duration = 0;
  auto created = client_.StreamCreate("name", "", 0.5, options);
  ASSERT_TRUE(created.has_value()) << created.error().text();
  EXPECT_EQ(created->TotalFee.String(), "0.0001");
  ASSERT_TRUE(client_.WalletCreate("w", WalletCreateOptions{false, true, false}).has_value());

  auto calls = proxy_.calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].params, base::Json::parse(R"({"account_id": "acct", "include_protobuf": true, "page": 1,
      "page_size": 20, "wallet_id": null})"));
  EXPECT_EQ(calls[1].params, base::Json::parse(R"({"account_id": null})"));
  // The bid of 0.5 is sent as text with six decimals. The empty second argument of StreamCreate
  // leaves no parameter behind.
  EXPECT_EQ(calls[2].params, base::Json::parse(R"({"bid": "0.500000", "blocking": true, "duration": 0,
      "fee_address": null, "fee_amount": "1.5", "fee_currency": "USD", "include_protobuf": true, "name": "name",
      "tags": ["a"], "title": "T"})"));
  // Only the flag that is true is sent; the two false ones are left out, unlike has_no_source in a
  // claim search.
  EXPECT_EQ(calls[3].params, base::Json::parse(R"({"create_account": true, "wallet_id": "w"})"));
}

TEST_F(LedgerClientTest, traceMasksSecretsAndIsOffByDefault) {
  proxy_.onMethod("account_add", LedgerProxyFake::result({{"id", "a1"}}));
  auto capture = std::make_shared<base::log::CapturingHandler>();
  client_.SetDiagnosticLog(base::log::Logger(capture));
  auto account =
      client_.AccountAdd("mine", "seed words here", "xprv-secret", std::nullopt, true, std::nullopt);
  ASSERT_TRUE(account.has_value()) << account.error().text();
  EXPECT_EQ(account->ID, "a1");
  auto records = capture->records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, base::log::Level::debug);
  // The names of secret arguments stay visible while their values are masked, and the account name
  // is shown in full. The two arguments left unset do not appear.
  EXPECT_EQ(records[0].message,
            "jsonrpc: account_add account_name=mine private_key=**** seed=**** single_key=****");

  // A client that was never given a log has to complete the same call.
  Client quiet = NewClient(proxy_.url());
  ASSERT_TRUE(
      quiet.AccountAdd("mine", "seed", std::nullopt, std::nullopt, std::nullopt, std::nullopt).has_value());
}

TEST_F(LedgerClientTest, textThatIsNotUtf8IsSentWithReplacementCharacters) {
  proxy_.onMethod("claim_search", LedgerProxyFake::result({{"items", base::Json::array()}}));
  auto capture = std::make_shared<base::log::CapturingHandler>();
  client_.SetDiagnosticLog(base::log::Logger(capture));
  ClaimSearchArgs args;
  // The byte 0xff never occurs in UTF-8, and JSON text has to be valid UTF-8, so the client must
  // replace it before sending.
  args.ClaimID = "ab\xff";
  args.ChannelIDs = {{"ch\xfe"}};
  auto response = client_.ClaimSearch(args);
  ASSERT_TRUE(response.has_value()) << response.error().text();
  auto calls = proxy_.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].params["claim_id"], "ab\uFFFD");
  EXPECT_EQ(calls[0].params["channel_ids"], base::Json::array({"ch\uFFFD"}));
  // The trace shows the text with the replacement character too, so it matches what was sent.
  ASSERT_EQ(capture->records().size(), 1u);
  EXPECT_NE(capture->records()[0].message.find("channel_ids=[\"ch\uFFFD\"]"), std::string::npos)
      << capture->records()[0].message;
}

TEST_F(LedgerClientTest, timeoutBoundsAStalledCall) {
  // The proxy stalls before it sends the response head, so the null result is never delivered and
  // only the timeout can end the call.
  fakes::Reply stalled = LedgerProxyFake::result(nullptr);
  stalled.ending = fakes::Reply::Ending::stallBeforeHead;
  proxy_.onMethod("status", stalled);
  client_.SetRPCTimeout(std::chrono::milliseconds(200));
  auto start = std::chrono::steady_clock::now();
  auto status = client_.Status();
  ASSERT_FALSE(status.has_value());
  EXPECT_TRUE(status.error().text().starts_with("rpc call status() on ")) << status.error().text();
  // The bound is far above the 200 ms timeout, so a slow machine does not fail the test, yet a
  // call that ignores the timeout is noticed.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace corvel::jsonrpc
