/*
 * Runs the claim client against a fake ledger proxy and checks both the requests it sends and what
 * it makes of the answers. One call asks whether a single claim is gone; the other two collect
 * claims page by page, either for a channel or for a list of ids. Paging ends at a short page, at
 * a page that brings nothing new, or with an error at a page cap. The two collecting calls return
 * claims and error side by side, so pages read before a failure are not lost. Log lines are
 * checked through a capturing handler shared with the client.
 */
#include "library/dedup/zentri_client.h"

#include <gtest/gtest.h>

#include <set>

#include "base/log/capturing_handler.h"
#include "claim_items.h"
#include "fakes/ledger_proxy_fake.h"

namespace library {
namespace {

using fakes::LedgerProxyFake;
using testing::claimItem;
using testing::claimPage;
using testing::StreamClaim;

// Each call well formed and asking for the next page with `params`.
void expectPages(const std::vector<fakes::LedgerCall>& calls, nlohmann::json params) {
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].problem, "");
    // Pages count from 1. `params` is a copy, so writing the page number into it leaves the
    // caller's object alone.
    params["page"] = i + 1;
    // Compares the whole object, so an extra or missing parameter fails just like a wrong value.
    EXPECT_EQ(calls[i].params, params) << "call " << i;
  }
}

// Items "<prefix>0" ... "<prefix><n-1>".
nlohmann::json numberedItems(const std::string& prefix, int n) {
  nlohmann::json items = nlohmann::json::array();
  // The ids are unique within a prefix, which matters because the client notices repeated claims.
  for (int i = 0; i < n; ++i) {
    std::string id = prefix + std::to_string(i);
    items.push_back(claimItem({.id = id, .title = "title " + id, .videoSeconds = 60}));
  }
  return items;
}

class ZentriClientTest : public ::testing::Test {
 protected:
  // Makes a new client on each call, all of them talking to the same proxy and logging to the same
  // handler.
  std::shared_ptr<ZentriClient> client() { return newZentriClient(proxy.url(), base::log::Logger(logs)); }

  static nlohmann::json page(nlohmann::json items) {
    // The page shape for the single-claim question, which asks for 3 items; the collecting calls
    // ask for 50.
    return {{"items", std::move(items)}, {"page", 1}, {"page_size", 3}};
  }

  std::shared_ptr<base::log::CapturingHandler> logs = std::make_shared<base::log::CapturingHandler>();
  fakes::LedgerProxyFake proxy;
};

TEST_F(ZentriClientTest, aClaimTheLedgerNoLongerKnowsIsAbandoned) {
  proxy.onMethod("claim_search", fakes::LedgerProxyFake::result(page(nlohmann::json::array())));
  auto abandoned = client()->IsClaimAbandoned(base::Context::background(), "c0ffee");
  ASSERT_TRUE(abandoned.has_value()) << abandoned.error().text();
  // The proxy answered properly and found nothing. That alone counts as abandoned, not a failed
  // call.
  EXPECT_TRUE(*abandoned);

  auto calls = proxy.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].problem, "");
  EXPECT_EQ(calls[0].params["claim_id"], "c0ffee");
  EXPECT_EQ(calls[0].params["page"], 1);
  EXPECT_EQ(calls[0].params["page_size"], 3);
  EXPECT_FALSE(calls[0].params.contains("claim_type")) << "a claim of any type counts";
  auto line = logs->find("zentri claim was found abandoned");
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->text("claim_id"), "c0ffee");
}

TEST_F(ZentriClientTest, everyCallEndsWithItsContextWhileTheLedgerStalls) {
  // The proxy accepts the request but never starts its answer, so nothing except the context can
  // end the call.
  fakes::Reply stalled;
  stalled.ending = fakes::Reply::Ending::stallBeforeHead;
  proxy.onMethod("claim_search", stalled);
  auto endsSoonAfterCancel = [](auto call) {
    base::CancelableContext ctx =
        base::withTimeout(base::Context::background(), std::chrono::milliseconds(100));
    auto start = std::chrono::steady_clock::now();
    call(ctx.ctx);
    return std::chrono::steady_clock::now() - start < std::chrono::seconds(5);
  };
  EXPECT_TRUE(endsSoonAfterCancel([&](const base::Context& ctx) {
    EXPECT_FALSE(client()->IsClaimAbandoned(ctx, "c0ffee").has_value());
  }));
  EXPECT_TRUE(endsSoonAfterCancel([&](const base::Context& ctx) {
    // The collecting calls carry their error in a field beside the claims, where the single-claim
    // question returns either a value or an error.
    EXPECT_TRUE(client()->FetchChannelClaims(ctx, "chan").error.has_value());
  }));
  EXPECT_TRUE(endsSoonAfterCancel([&](const base::Context& ctx) {
    EXPECT_TRUE(client()->FetchClaimsByIDs(ctx, {"a"}).error.has_value());
  }));
}

TEST_F(ZentriClientTest, aClaimTheLedgerFindsIsNotAbandoned) {
  // A channel claim and not a stream, because the question must hold for claims of any type.
  nlohmann::json claim = {{"claim_id", "c0ffee"}, {"name", "@channel"}, {"value_type", "channel"}};
  proxy.onMethod("claim_search", fakes::LedgerProxyFake::result(page(nlohmann::json::array({claim}))));
  auto abandoned = client()->IsClaimAbandoned(base::Context::background(), "c0ffee");
  ASSERT_TRUE(abandoned.has_value()) << abandoned.error().text();
  EXPECT_FALSE(*abandoned);
}

TEST_F(ZentriClientTest, aFailedSearchIsNeverTakenForAnAbandonedClaim) {
  // If an error passed for an empty result, an outage of the ledger would make live claims look
  // abandoned.
  proxy.onMethod("claim_search", fakes::LedgerProxyFake::error(-32000, "backend unavailable"));
  auto abandoned = client()->IsClaimAbandoned(base::Context::background(), "c0ffee");
  ASSERT_FALSE(abandoned.has_value());
  EXPECT_NE(abandoned.error().text().find("backend unavailable"), std::string::npos)
      << abandoned.error().text();
  EXPECT_TRUE(logs->find("zentri api call errored").has_value());
}

// The channel listing: pages of 50, the first column's parameters, and the
// end of the listing at a short page.
TEST_F(ZentriClientTest, aChannelOfExactlyOnePageTakesASecondRequestThatFindsNothing) {
  // A full page doesn't tell whether more follow, as the request asks for no totals. The client
  // has to ask once more and takes the empty second page as the end.
  proxy.onMethodSequence("claim_search", {LedgerProxyFake::result(claimPage(numberedItems("c", 50))),
                                          LedgerProxyFake::result(claimPage(nlohmann::json::array()))});
  ClaimFetch fetched = client()->FetchChannelClaims(base::Context::background(), "chan");
  ASSERT_FALSE(fetched.error) << fetched.error->text();
  ASSERT_EQ(fetched.claims.size(), 50u);
  EXPECT_EQ(fetched.claims.front().ClaimID, "c0");
  EXPECT_EQ(fetched.claims.back().ClaimID, "c49");

  auto calls = proxy.calls();
  ASSERT_EQ(calls.size(), 2u);
  // The exact request for a channel listing. The lookup by ids differs from it in one key, with
  // claim_ids in place of channel_ids.
  expectPages(calls, nlohmann::json::parse(R"({"channel_ids": ["chan"], "claim_type": ["stream"],
        "order_by": ["release_time"], "has_no_source": false, "no_totals": true, "include_protobuf": true,
        "page_size": 50})"));
  auto done = logs->find("fetched all channel claims");
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->text("total"), "50");
  EXPECT_EQ(done->text("channel_claim_id"), "chan");
}

TEST_F(ZentriClientTest, aShortPageIsTheLast) {
  proxy.onMethod("claim_search", LedgerProxyFake::result(claimPage(numberedItems("c", 49))));
  ClaimFetch fetched = client()->FetchChannelClaims(base::Context::background(), "chan");
  EXPECT_FALSE(fetched.error);
  EXPECT_EQ(fetched.claims.size(), 49u);
  // 49 items are fewer than the 50 asked for, so this page must be the last and no second request
  // is sent.
  EXPECT_EQ(proxy.calls().size(), 1u);
}

TEST_F(ZentriClientTest, aProxyRepeatingAFullPageEndsTheListing) {
  // Each request gets the same 50 claims. The second page holds no claim that wasn't seen before,
  // so the client stops there and doesn't run on to the page cap.
  proxy.onMethod("claim_search", LedgerProxyFake::result(claimPage(numberedItems("c", 50))));
  ClaimFetch fetched = client()->FetchChannelClaims(base::Context::background(), "chan");
  EXPECT_FALSE(fetched.error);
  EXPECT_EQ(proxy.calls().size(), 2u);
}

TEST_F(ZentriClientTest, aProxyWithEndlessNewClaimsIsStoppedAtThePageCap) {
  // Puts the page number into the ids ("1-0" to "1-49", then "2-0" and so on), so each page is
  // full and entirely new and neither of the other stops applies.
  proxy.onMethod("claim_search", [](const fakes::LedgerCall& call) {
    nlohmann::json items = nlohmann::json::array();
    for (int i = 0; i < 50; ++i)
      items.push_back({{"claim_id", call.params["page"].dump() + "-" + std::to_string(i)}});
    return LedgerProxyFake::result(claimPage(items));
  });
  // Built directly and not through newZentriClient, so that the cap can be set to 3 pages.
  jsonrpcZentriClient capped(corvel::jsonrpc::NewClient(proxy.url()), proxy.url(), base::log::Logger(logs),
                             /*maxPages=*/3);
  ClaimFetch fetched = capped.FetchChannelClaims(base::Context::background(), "chan");
  ASSERT_TRUE(fetched.error);
  EXPECT_TRUE(base::is(*fetched.error, ErrClaimPageCap));
  // The cap is an error, but the 3 x 50 claims already read come back with it, so the caller can
  // tell a cut listing from a complete one.
  EXPECT_EQ(fetched.claims.size(), 3 * kClaimPageSize);
  EXPECT_EQ(proxy.calls().size(), 3u);

  // Each id sits on the page its first number names. The fourth would need page 4, past the cap,
  // so three claims come back along with the error.
  fetched = capped.FetchClaimsByIDs(base::Context::background(), {"1-0", "2-0", "3-0", "4-0"});
  ASSERT_TRUE(fetched.error);
  EXPECT_TRUE(base::is(*fetched.error, ErrClaimPageCap));
  EXPECT_EQ(fetched.claims.size(), 3u);
}

TEST_F(ZentriClientTest, aFailedPageReturnsTheEarlierPagesWithTheError) {
  proxy.onMethodSequence("claim_search", {LedgerProxyFake::result(claimPage(numberedItems("c", 50))),
                                          LedgerProxyFake::error(-32000, "backend unavailable")});
  ClaimFetch fetched = client()->FetchChannelClaims(base::Context::background(), "chan");
  // Claims and error are both set: the 50 claims of page 1 are kept although page 2 failed. A
  // caller has to look at the error before taking the list as complete.
  ASSERT_TRUE(fetched.error);
  EXPECT_NE(fetched.error->text().find("backend unavailable"), std::string::npos) << fetched.error->text();
  EXPECT_EQ(fetched.claims.size(), 50u);
  auto warning = logs->find("claim_search failed");
  ASSERT_TRUE(warning.has_value());
  EXPECT_EQ(warning->text("page"), "2");
}

TEST_F(ZentriClientTest, claimsAreReducedToWhatMatchingCompares) {
  // A claim that is neither video nor audio. It carries no length or release time, so both are
  // expected as 0 and the claim is still kept.
  pb::Claim listValue;
  listValue.set_title("a playlist");
  listValue.mutable_collection();
  nlohmann::json items = {
      claimItem({.id = "vid",
                 .title = "A video",
                 .description = "about it",
                 .videoSeconds = 612,
                 .releaseTime = 1700000000,
                 .thumbnail = "https://thumbs.example/v.jpg"}),
      claimItem({.id = "aud", .title = "A song", .audioSeconds = 185, .releaseTime = 1700000001}),
      claimItem("lst", listValue),
  };
  proxy.onMethod("claim_search", LedgerProxyFake::result(claimPage(items)));
  ClaimFetch fetched = client()->FetchChannelClaims(base::Context::background(), "chan");
  ASSERT_FALSE(fetched.error) << fetched.error->text();
  ASSERT_EQ(fetched.claims.size(), 3u);
  // The fields in order are id, title, description, length in seconds, release time, permanent
  // address and thumbnail.
  EXPECT_EQ(fetched.claims[0], (ZentriClaim{"vid", "A video", "about it", 612, 1700000000, "corvel://vid#vid",
                                            "https://thumbs.example/v.jpg"}));
  // Audio has no video length, so its own 185 s fill the same field.
  EXPECT_EQ(fetched.claims[1], (ZentriClaim{"aud", "A song", "", 185, 1700000001, "corvel://aud#aud", ""}));
  EXPECT_EQ(fetched.claims[2], (ZentriClaim{"lst", "a playlist", "", 0, 0, "corvel://lst#lst", ""}));
}

// The lookup by ids: its own parameter object, only requested claims, each
// once.
TEST_F(ZentriClientTest, aLookupByIdsAsksForEachIdOnceAndKeepsOnlyWhatWasAsked) {
  // 49 claims nobody asked for plus "a" make a full page, so the client must go on to the second
  // one to find "b".
  nlohmann::json first = numberedItems("other", 49);
  first.push_back(claimItem({.id = "a", .title = "A"}));
  // "a" comes again under another title, and the first one must stay. The id " b" has a leading
  // blank and still has to match the requested "b".
  nlohmann::json second = {claimItem({.id = "a", .title = "A again"}), claimItem({.id = " b", .title = "B"})};
  proxy.onMethodSequence("claim_search", {LedgerProxyFake::result(claimPage(first)),
                                          LedgerProxyFake::result(claimPage(second))});
  // Four entries shrink to two before the request is sent: ids are trimmed, the repeated "a" is
  // merged and the blank one is dropped.
  ClaimFetch fetched = client()->FetchClaimsByIDs(base::Context::background(), {" a", "a", "", "b "});
  ASSERT_FALSE(fetched.error) << fetched.error->text();
  ASSERT_EQ(fetched.claims.size(), 2u);
  EXPECT_EQ(fetched.claims[0].Title, "A");
  EXPECT_EQ(fetched.claims[1].Title, "B");

  auto calls = proxy.calls();
  ASSERT_EQ(calls.size(), 2u);
  expectPages(calls, nlohmann::json::parse(R"({"claim_ids": ["a", "b"], "claim_type": ["stream"],
        "order_by": ["release_time"], "has_no_source": false, "no_totals": true, "include_protobuf": true,
        "page_size": 50})"));
  auto done = logs->find("fetched claims by IDs");
  ASSERT_TRUE(done.has_value());
  // Counts the ids left after trimming and merging, not the four that were passed in.
  EXPECT_EQ(done->text("requested"), "2");
  EXPECT_EQ(done->text("found"), "2");
  EXPECT_EQ(done->text("claim_count"), "2");
}

TEST_F(ZentriClientTest, aLookupOfBlankIdsAsksNothing) {
  ClaimFetch fetched = client()->FetchClaimsByIDs(base::Context::background(), {"", "  ", "\t"});
  EXPECT_FALSE(fetched.error);
  EXPECT_TRUE(fetched.claims.empty());
  // With no id left, the client answers by itself with an empty list and no error. A request
  // without ids would cost a call and could match claims nobody asked for.
  EXPECT_TRUE(proxy.calls().empty());
}

TEST_F(ZentriClientTest, aLookupAnsweredWithAnErrorNamesItsMessage) {
  nlohmann::json first = numberedItems("a", 50);
  proxy.onMethodSequence("claim_search", {LedgerProxyFake::result(claimPage(first)),
                                          LedgerProxyFake::error(-32602, "too many ids")});
  std::vector<std::string> ids;
  // Ids a0 to a59, of which the first page holds 50. Ten are still open after a full page, so a
  // second request is needed, and that one fails.
  for (int i = 0; i < 60; ++i) ids.push_back("a" + std::to_string(i));
  ClaimFetch fetched = client()->FetchClaimsByIDs(base::Context::background(), ids);
  ASSERT_TRUE(fetched.error);
  // The message is the proxy's own text behind a fixed prefix, without the error code.
  EXPECT_EQ(fetched.error->text(), "claim_search error: too many ids");
  EXPECT_EQ(fetched.claims.size(), 50u);
  auto warning = logs->find("claim_search by IDs returned error");
  ASSERT_TRUE(warning.has_value());
  EXPECT_EQ(warning->text("page"), "2");
}

TEST_F(ZentriClientTest, aLookupAnswerThatDoesNotDecodeIsAnError) {
  // A well-formed answer whose items are a string and not a list. This must surface as an error,
  // since an empty result without one would read as "no such claims".
  proxy.onMethod("claim_search", LedgerProxyFake::result({{"items", "not a list"}}));
  ClaimFetch fetched = client()->FetchClaimsByIDs(base::Context::background(), {"a"});
  ASSERT_TRUE(fetched.error);
  EXPECT_TRUE(fetched.claims.empty());
  EXPECT_TRUE(logs->find("failed to decode claim_search response").has_value());
}

TEST(NewZentriClientTest, anEmptyEndpointMeansThePlatformsProxy) {
  auto logs = std::make_shared<base::log::CapturingHandler>();
  auto client = newZentriClient("", base::log::Logger(logs));
  // The factory returns the interface, which the endpoint isn't read through here, so the cast
  // gets at the concrete client. ASSERT stops the test before a null pointer is used.
  auto* rpc = dynamic_cast<jsonrpcZentriClient*>(client.get());
  ASSERT_NE(rpc, nullptr);
  EXPECT_EQ(rpc->endpoint(), kDefaultLedgerProxyEndpoint);
  auto line = logs->find("zentri client initialized");
  ASSERT_TRUE(line.has_value());
  // The log names the endpoint really in use, the default one, and not the empty text that was
  // passed in.
  EXPECT_EQ(line->text("endpoint"), kDefaultLedgerProxyEndpoint);
}

}  // namespace
}  // namespace library
