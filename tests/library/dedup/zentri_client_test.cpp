#include "library/dedup/zentri_client.h"

#include <gtest/gtest.h>

#include "base/log/capturing_handler.h"
#include "fakes/ledger_proxy_fake.h"

namespace library {
namespace {

class ZentriClientTest : public ::testing::Test {
 protected:
  std::shared_ptr<ZentriClient> client() { return newZentriClient(proxy.url(), base::log::Logger(logs)); }

  static nlohmann::json page(nlohmann::json items) {
    return {{"items", std::move(items)}, {"page", 1}, {"page_size", 3}};
  }

  std::shared_ptr<base::log::CapturingHandler> logs = std::make_shared<base::log::CapturingHandler>();
  fakes::LedgerProxyFake proxy;
};

TEST_F(ZentriClientTest, aClaimTheLedgerNoLongerKnowsIsAbandoned) {
  proxy.onMethod("claim_search", fakes::LedgerProxyFake::result(page(nlohmann::json::array())));
  auto abandoned = client()->IsClaimAbandoned("c0ffee");
  ASSERT_TRUE(abandoned.has_value()) << abandoned.error().text();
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

TEST_F(ZentriClientTest, aClaimTheLedgerFindsIsNotAbandoned) {
  nlohmann::json claim = {{"claim_id", "c0ffee"}, {"name", "@channel"}, {"value_type", "channel"}};
  proxy.onMethod("claim_search", fakes::LedgerProxyFake::result(page(nlohmann::json::array({claim}))));
  auto abandoned = client()->IsClaimAbandoned("c0ffee");
  ASSERT_TRUE(abandoned.has_value()) << abandoned.error().text();
  EXPECT_FALSE(*abandoned);
}

TEST_F(ZentriClientTest, aFailedSearchIsNeverTakenForAnAbandonedClaim) {
  proxy.onMethod("claim_search", fakes::LedgerProxyFake::error(-32000, "backend unavailable"));
  auto abandoned = client()->IsClaimAbandoned("c0ffee");
  ASSERT_FALSE(abandoned.has_value());
  EXPECT_NE(abandoned.error().text().find("backend unavailable"), std::string::npos)
      << abandoned.error().text();
  EXPECT_TRUE(logs->find("zentri api call errored").has_value());
}

TEST(NewZentriClientTest, anEmptyEndpointMeansThePlatformsProxy) {
  auto logs = std::make_shared<base::log::CapturingHandler>();
  auto client = newZentriClient("", base::log::Logger(logs));
  auto* rpc = dynamic_cast<jsonrpcZentriClient*>(client.get());
  ASSERT_NE(rpc, nullptr);
  EXPECT_EQ(rpc->endpoint(), kDefaultLedgerProxyEndpoint);
  auto line = logs->find("zentri client initialized");
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->text("endpoint"), kDefaultLedgerProxyEndpoint);
}

}  // namespace
}  // namespace library
