/*
 * Feeds small JSON files to migrateLegacyPreferences and checks which values reach a default
 * Config and what is logged about them. A setting that still has its default afterwards was
 * refused or never looked at, and the log tells that apart from a value that was taken and happens
 * to equal the default. The return value says whether an earlier file was there, not whether
 * anything was taken from it: refused values, a directory and JSON of the wrong shape all give
 * true, a missing path gives false.
 */
#include "desktopapp/legacy_preferences.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/time_text.h"
#include "desktop_test_support.h"

namespace desktopapp {
namespace {

using testing::DesktopEnvironment;

struct MigrationCase {
  std::string prefs;
  std::function<void(const Config&)> check;
  std::string noted;  // the names logged, or "" when nothing was taken
};

TEST(LegacyPreferencesTest, takesOnlyKnownKeysWithTheirAcceptedValues) {
  // Text is trimmed and browser names are lowercased, so " FireFox " is stored as "firefox", while
  // an unknown browser leaves the setting empty. Old mode words are translated: "Fixed" becomes
  // "separate" and "global" becomes "dynamic". "turbo" also ends as "dynamic", but only because
  // that is the default, so its noted text is empty. Fractions are cut off, 4.9 giving 4, whereas
  // 1 and the quoted "4" are refused and the default 6 stays.
  const std::vector<MigrationCase> cases{
      {R"({"HostID": "  legacy-host  "})", [](const Config& c) { EXPECT_EQ(c.HostID, "legacy-host"); },
       "[HostID]"},
      {R"({"HostID": ""})", [](const Config& c) { EXPECT_EQ(c.HostID, ""); }, ""},
      {R"({"CookiesBrowser": " FireFox "})", [](const Config& c) { EXPECT_EQ(c.CookiesBrowser, "firefox"); },
       "[CookiesBrowser]"},
      {R"({"CookiesBrowser": "netscape"})", [](const Config& c) { EXPECT_EQ(c.CookiesBrowser, ""); }, ""},
      {R"({"CutoffDate": "2024-03-05"})",
       [](const Config& c) { EXPECT_EQ(base::formatRfc3339(c.CutoffDate), "2024-03-05T00:00:00Z"); },
       "[CutoffDate]"},
      {R"({"CutoffDate": "5 March 2024"})",
       [](const Config& c) { EXPECT_TRUE(base::isZero(c.CutoffDate.instant)); }, ""},
      {R"({"ConcurrencyMode": "Fixed"})", [](const Config& c) { EXPECT_EQ(c.ConcurrencyMode, "separate"); },
       "[ConcurrencyMode]"},
      {R"({"ConcurrencyMode": "global"})", [](const Config& c) { EXPECT_EQ(c.ConcurrencyMode, "dynamic"); },
       "[ConcurrencyMode]"},
      {R"({"ConcurrencyMode": "turbo"})", [](const Config& c) { EXPECT_EQ(c.ConcurrencyMode, "dynamic"); },
       ""},
      {R"({"DynamicMaxTotal": 1})", [](const Config& c) { EXPECT_EQ(c.DynamicMaxTotal, 6); }, ""},
      {R"({"DynamicMaxTotal": 4.9})", [](const Config& c) { EXPECT_EQ(c.DynamicMaxTotal, 4); },
       "[DynamicMaxTotal]"},
      {R"({"DynamicMaxTotal": "4"})", [](const Config& c) { EXPECT_EQ(c.DynamicMaxTotal, 6); }, ""},
      {R"({"DynamicResizeInterval": 0.5, "DownloadsConcurrency": 2, "UploadsConcurrency": 1e30})",
       [](const Config& c) {
         // Values are judged one by one: 0.5 and 1e30, which is far beyond a 64-bit integer, leave
         // the defaults 60 and 3, yet the 2 between them is still taken.
         EXPECT_EQ(c.DynamicResizeInterval, 60);
         EXPECT_EQ(c.DownloadsConcurrency, 2);
         EXPECT_EQ(c.UploadsConcurrency, 3);
       },
       "[DownloadsConcurrency]"},
      {R"({"SentryReporting": true})", [](const Config& c) { EXPECT_TRUE(c.SentryReporting); }, ""},
      {R"({"SentryReporting": false, "HostID": "h", "Theme": "dark"})",
       [](const Config& c) {
         // A stored true is not noted in the row above, while false is noted together with its
         // value.
         EXPECT_FALSE(c.SentryReporting);
         EXPECT_EQ(c.Theme, "system") << "keys outside the list are never taken";
       },
       "[HostID SentryReporting=false]"},
  };
  for (const MigrationCase& test : cases) {
    // A new environment for each row gives it an empty log. With a shared one, the message of an
    // earlier row would be found again and break the rows that expect none.
    DesktopEnvironment env;
    env.putUnderConfigHome("old/preferences.json", test.prefs);
    auto config = NewDefaultConfig();
    ASSERT_TRUE(config);
    EXPECT_TRUE(migrateLegacyPreferences(env.configHome() / "old/preferences.json", *config,
                                         base::log::defaultLogger()))
        << test.prefs;
    test.check(*config);
    auto logged = env.log().find("migrated settings from previous Zentrisync version");
    if (test.noted.empty()) {
      EXPECT_FALSE(logged) << test.prefs;
    } else {
      ASSERT_TRUE(logged) << test.prefs;
      // The names do not follow the file's order: the last row's JSON has SentryReporting first,
      // but the log lists HostID before it.
      EXPECT_EQ(logged->text("settings"), test.noted) << test.prefs;
      EXPECT_EQ(logged->text("source"), (env.configHome() / "old/preferences.json").string());
    }
  }
}

TEST(LegacyPreferencesTest, aMissingFileIsNoEarlierEditionAndAnUnreadableOneIs) {
  DesktopEnvironment env;
  auto config = NewDefaultConfig();
  ASSERT_TRUE(config);
  EXPECT_FALSE(migrateLegacyPreferences(env.configHome() / "none.json", *config, base::log::defaultLogger()));

  // A directory exists but cannot be read as a file, which forces the read error without relying
  // on permissions, which root would bypass.
  std::filesystem::create_directories(env.configHome() / "folder.json");
  EXPECT_TRUE(
      migrateLegacyPreferences(env.configHome() / "folder.json", *config, base::log::defaultLogger()));
  EXPECT_TRUE(env.log().find("failed to read previous Zentrisync preferences"));

  // This is valid JSON, but an array has no keys to take, and it is reported as a parse failure.
  env.putUnderConfigHome("list.json", "[1, 2]");
  EXPECT_TRUE(migrateLegacyPreferences(env.configHome() / "list.json", *config, base::log::defaultLogger()));
  EXPECT_TRUE(env.log().find("failed to parse previous Zentrisync preferences"));
}

}  // namespace
}  // namespace desktopapp
