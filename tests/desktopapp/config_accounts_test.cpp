#include <gtest/gtest.h>

#include "desktopapp/config.h"

namespace desktopapp {
namespace {

TEST(ConfigAccountsTest, newAccountIsTrimmedMaskedAndBecomesCurrent) {
  Config config;
  auto eight = config.AddAccount("  Eight  ", " abcdefgh ");
  ASSERT_TRUE(eight);
  EXPECT_EQ(eight->Name, "Eight");
  EXPECT_EQ(eight->Token, "abcdefgh");
  EXPECT_EQ(eight->MaskedToken, "****");
  EXPECT_EQ(eight->ID.size(), 36u);
  auto nine = config.AddAccount("Nine", "abcdefghi");
  ASSERT_TRUE(nine);
  EXPECT_EQ(nine->MaskedToken, "abcd...fghi");
  EXPECT_NE(nine->ID, eight->ID);
  EXPECT_EQ(config.AccessToken, "abcdefghi");
  ASSERT_EQ(config.Accounts.size(), 2u);
  EXPECT_EQ(config.Accounts[0].Name, "Eight");
}

TEST(ConfigAccountsTest, addingAKnownTokenRenamesItsAccountAndKeepsTheCurrentToken) {
  Config config;
  auto first = config.AddAccount("First", "token-one-1234");
  ASSERT_TRUE(config.AddAccount("Second", "token-two-1234"));
  auto renamed = config.AddAccount("", " token-one-1234 ");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->ID, first->ID);
  EXPECT_EQ(renamed->Name, "");
  EXPECT_EQ(config.Accounts.size(), 2u);
  EXPECT_EQ(config.Accounts[0].Name, "");
  EXPECT_EQ(config.AccessToken, "token-two-1234");
}

TEST(ConfigAccountsTest, removingTheCurrentAccountMakesTheFirstRemainingOneCurrent) {
  Config config;
  auto a = config.AddAccount("A", "token-a-123456");
  auto b = config.AddAccount("B", "token-b-123456");
  auto c = config.AddAccount("C", "token-c-123456");
  EXPECT_TRUE(config.RemoveAccount(c->ID));
  EXPECT_EQ(config.AccessToken, "token-a-123456");
  EXPECT_TRUE(config.RemoveAccount(b->ID));
  EXPECT_EQ(config.AccessToken, "token-a-123456") << "another account's removal leaves it";
  EXPECT_FALSE(config.RemoveAccount("no-such-id"));
  EXPECT_TRUE(config.RemoveAccount(a->ID));
  EXPECT_EQ(config.AccessToken, "");
  EXPECT_TRUE(config.Accounts.empty());
}

TEST(ConfigAccountsTest, lookupByTokenIsExact) {
  Config config;
  ASSERT_TRUE(config.AddAccount("A", "token-a-123456"));
  EXPECT_TRUE(config.GetAccountByToken("token-a-123456"));
  EXPECT_FALSE(config.GetAccountByToken(" token-a-123456"));
  EXPECT_FALSE(config.GetAccountByToken("TOKEN-A-123456"));
}

}  // namespace
}  // namespace desktopapp
