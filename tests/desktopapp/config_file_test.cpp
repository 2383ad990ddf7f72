#include "desktopapp/config_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/strings.h"
#include "desktop_test_support.h"
#include "desktopapp/app_identity.h"
#include "desktopapp/config_json.h"

namespace desktopapp {
namespace {

namespace fs = std::filesystem;
using testing::DesktopEnvironment;
using testing::FakeAutostart;
using testing::modeOf;

constexpr std::string_view kToken = "zsk_live_7Hq2mVx9RtP4wLc8Nd3Fy6Bj";
constexpr std::string_view kHostId = "5f0c2a9e-4b7d-4c1e-9a3f-8e2d6b1c7a40";
constexpr std::string_view kDamaged = "{\"accessToken\": \"zsk_live_7Hq2mVx9RtP4wLc8Nd3Fy6Bj\", \"paus";

class ConfigFileTest : public ::testing::Test {
 protected:
  // A stored record as the program writes it, with a token and a host id,
  // whose values tell the copies apart.
  std::string storedFile(std::string_view name, bool paused = false) {
    auto config = NewDefaultConfig();
    EXPECT_TRUE(config);
    config->HostID = kHostId;
    EXPECT_TRUE(config->AddAccount(name, kToken));
    config->Paused = paused;
    return encodeConfigFile(*config);
  }

  Config load() {
    auto config = LoadConfig(autostart_);
    EXPECT_TRUE(config) << config.error().text();
    return config ? *config : Config{};
  }

  void expectTokenNeverLogged() {
    EXPECT_EQ(env_.logText().find(kToken), std::string::npos) << env_.logText();
  }

  DesktopEnvironment env_;
  FakeAutostart autostart_;
};

TEST_F(ConfigFileTest, missingFileIsRestoredFromTheBackupAndTheBackupStays) {
  std::string backup = storedFile("from backup");
  env_.put("config.json.bak", backup);
  env_.put("config.json.tmp", storedFile("from temporary"));

  Config config = load();

  ASSERT_EQ(config.Accounts.size(), 1u);
  EXPECT_EQ(config.Accounts[0].Name, "from backup");
  EXPECT_EQ(env_.read("config.json"), backup);
  EXPECT_EQ(env_.read("config.json.bak"), backup);
  EXPECT_EQ(modeOf(env_.file("config.json")), 0600u);
  auto warning = env_.log().find("config file missing, recovered from backup");
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->text("backup"), env_.file("config.json.bak").string());
  EXPECT_EQ(autostart_.enableCalls, 0) << "a recovered file is no fresh install";
  expectTokenNeverLogged();
}

TEST_F(ConfigFileTest, missingFileWithADamagedBackupIsRestoredFromTheTemporaryCopy) {
  env_.put("config.json.bak", std::string(kDamaged));
  std::string temporary = storedFile("from temporary");
  env_.put("config.json.tmp", temporary);

  Config config = load();

  ASSERT_EQ(config.Accounts.size(), 1u);
  EXPECT_EQ(config.Accounts[0].Name, "from temporary");
  EXPECT_EQ(env_.read("config.json"), temporary);
  auto warning = env_.log().find("config file missing, recovered from backup");
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->text("backup"), env_.file("config.json.tmp").string());
  expectTokenNeverLogged();
}

TEST_F(ConfigFileTest, damagedFileIsReplacedByTheBackupWhoseValuesComeBackAsStored) {
  env_.put("config.json", std::string(kDamaged));
  // Values that a normal load would rewrite: they must come back untouched.
  std::string backup = R"({"hostId": "kept-host", "theme": "Dark", "videoQuality": "4k", "paused": true})";
  env_.put("config.json.bak", backup);

  Config config = load();

  EXPECT_EQ(config.HostID, "kept-host");
  EXPECT_EQ(config.Theme, "Dark");
  EXPECT_EQ(config.VideoQuality, "4k");
  EXPECT_TRUE(config.Paused);
  EXPECT_EQ(config.DynamicMaxTotal, 6) << "missing keys keep their defaults";
  EXPECT_EQ(env_.read("config.json"), backup) << "the backup was moved over the damaged file";
  EXPECT_FALSE(env_.exists("config.json.bak"));
  auto warning = env_.log().find("recovered config from backup");
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->text("backup"), env_.file("config.json.bak").string());
  expectTokenNeverLogged();
}

TEST_F(ConfigFileTest, damagedFileWithoutCopiesRunsOnUnsavedDefaultsAndIsKeptAside) {
  env_.put("config.json", std::string(kDamaged));
  env_.put("config.json.tmp", "[1, 2");

  Config config = load();

  EXPECT_EQ(config.HostID.size(), 36u) << "a fresh host id";
  EXPECT_TRUE(config.Accounts.empty());
  EXPECT_EQ(env_.read("config.json"), kDamaged) << "nothing is written over it";
  EXPECT_EQ(env_.read("config.json.corrupt"), kDamaged);
  EXPECT_EQ(modeOf(env_.file("config.json.corrupt")), 0600u);
  auto warning = env_.log().find("config file corrupted, using in-memory defaults");
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->text("path"), env_.file("config.json").string());
  EXPECT_EQ(warning->text("size"), std::to_string(kDamaged.size()));
  EXPECT_TRUE(warning->has("err"));
  EXPECT_EQ(autostart_.enableCalls, 0);
  expectTokenNeverLogged();

  // The next save keeps the damaged file as the backup; the copy kept aside
  // survives the save after that too.
  ASSERT_TRUE(config.Save());
  EXPECT_EQ(env_.read("config.json.bak"), kDamaged);
  ASSERT_TRUE(config.Save());
  EXPECT_NE(env_.read("config.json.bak"), kDamaged);
  EXPECT_EQ(env_.read("config.json.corrupt"), kDamaged);
}

TEST_F(ConfigFileTest, wrongJsonTypeOfAKnownKeyCountsAsDamage) {
  for (std::string_view bad :
       {R"({"dynamicMaxTotal": 6.5})", R"({"scheduleDays": ["1"]})", R"({"paused": "yes"})",
        R"({"cutoffDate": "yesterday"})", R"({"accounts": [{"token": 42}]})"}) {
    DesktopEnvironment env;
    env.put("config.json", std::string(bad));
    env.put("config.json.bak", R"({"hostId": "from-backup", "paused": true})");
    FakeAutostart autostart;
    auto config = LoadConfig(autostart);
    ASSERT_TRUE(config) << bad;
    EXPECT_EQ(config->HostID, "from-backup") << bad;
    EXPECT_TRUE(config->Paused) << bad << ": no half-read record";
  }
}

TEST_F(ConfigFileTest, unknownKeysAreIgnoredAndNullKeepsTheDefault) {
  env_.put("config.json",
           R"({"hostId": "h", "futureSetting": {"a": 1}, "videoQuality": null, "uploadsConcurrency": null})");
  Config config = load();
  EXPECT_EQ(config.VideoQuality, "1080p");
  EXPECT_EQ(config.UploadsConcurrency, 3);
}

TEST_F(ConfigFileTest, readFailureOtherThanMissingIsReturned) {
  fs::create_directories(env_.file("config.json"));
  auto config = LoadConfig(autostart_);
  ASSERT_FALSE(config);
  EXPECT_NE(config.error().text().find("config.json"), std::string::npos) << config.error().text();
}

TEST_F(ConfigFileTest, freshInstallMakesAHostIdTurnsOnAutostartAndSavesOwnerOnly) {
  Config config = load();

  EXPECT_EQ(config.HostID.size(), 36u);
  EXPECT_EQ(autostart_.enableCalls, 1);
  EXPECT_TRUE(env_.log().find("autostart enabled by default for fresh install"));
  EXPECT_EQ(modeOf(env_.appDir()), 0700u);
  EXPECT_EQ(modeOf(env_.file("config.json")), 0600u);
  EXPECT_EQ(modeOf(env_.appDir() / "downloads"), 0700u);
  auto reread = LoadConfig(autostart_);
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->HostID, config.HostID) << "the host id never changes once written";
  EXPECT_EQ(autostart_.enableCalls, 1);
}

TEST_F(ConfigFileTest, freshInstallLeavesAnEnabledAutostartAloneAndSurvivesAFailingOne) {
  autostart_.enabled = true;
  load();
  EXPECT_EQ(autostart_.enableCalls, 0);

  DesktopEnvironment env;
  FakeAutostart failing;
  failing.failure = "no autostart folder";
  auto config = LoadConfig(failing);
  ASSERT_TRUE(config);
  auto warning = env.log().find("failed to enable default autostart on fresh install");
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->text("err"), "no autostart folder");
  EXPECT_TRUE(env.exists("config.json"));
}

TEST_F(ConfigFileTest, freshInstallWithUnparsableEarlierPreferencesTakesNothingAndNoAutostart) {
  env_.putUnderConfigHome("zentri-desktop-toolkit/" + std::string(kInstanceIdentifier) + "/preferences.json",
                          "{\"HostID\": \"legacy");

  Config config = load();

  EXPECT_EQ(autostart_.enableCalls, 0) << "an earlier edition was installed";
  EXPECT_NE(config.HostID, "legacy");
  EXPECT_EQ(config.HostID.size(), 36u);
  EXPECT_TRUE(env_.log().find("failed to parse previous Zentrisync preferences"));
  EXPECT_FALSE(env_.log().find("migrated settings from previous Zentrisync version"));
}

TEST_F(ConfigFileTest, freshInstallWhoseSaveFailsFailsTheLoad) {
  fs::create_directories(env_.file("config.json.tmp"));
  auto config = LoadConfig(autostart_);
  EXPECT_FALSE(config);
}

TEST_F(ConfigFileTest, themeIsFixedInMemoryOnlyWhileQualityIsSavedAtOnce) {
  std::string stored =
      R"({"hostId": "h", "theme": "Dark", "defaultSyncTabs": "all", "videoQuality": "720p"})";
  env_.put("config.json", stored);
  Config config = load();
  EXPECT_EQ(config.Theme, "system");
  EXPECT_EQ(env_.read("config.json"), stored) << "a theme alone is no reason to save";

  env_.put("config.json", R"({"hostId": "h", "videoQuality": "4k"})");
  config = load();
  EXPECT_EQ(config.VideoQuality, "1080p");
  EXPECT_NE(env_.read("config.json").find("\"videoQuality\": \"1080p\""), std::string::npos);
}

TEST_F(ConfigFileTest, keysLeftOutWhenEmptyReadBackAsDefaults) {
  Config config = load();
  config.DynamicMaxTotal = 0;
  config.DownloadsDir.clear();
  ASSERT_TRUE(config.Save());
  std::string written = env_.read("config.json");
  EXPECT_EQ(written.find("dynamicMaxTotal"), std::string::npos);
  EXPECT_EQ(written.find("downloadsDir"), std::string::npos);

  Config reread = load();
  EXPECT_EQ(reread.DynamicMaxTotal, 6);
  EXPECT_EQ(reread.DownloadsDir, (env_.appDir() / "downloads").string());
}

TEST_F(ConfigFileTest, saveKeepsThePreviousFileAsTheBackup) {
  Config config = load();
  std::string first = env_.read("config.json");
  config.Paused = true;
  ASSERT_TRUE(config.Save());
  EXPECT_EQ(env_.read("config.json.bak"), first);
  EXPECT_EQ(modeOf(env_.file("config.json.bak")), 0600u);
  EXPECT_FALSE(env_.exists("config.json.tmp"));
  EXPECT_NE(env_.read("config.json").find("\"paused\": true"), std::string::npos);
}

TEST_F(ConfigFileTest, failedSaveLeavesThePreviousFileAsItWas) {
  Config config = load();
  std::string before = env_.read("config.json");
  fs::create_directories(env_.file("config.json.tmp"));
  config.Paused = true;
  EXPECT_FALSE(config.Save());
  EXPECT_EQ(env_.read("config.json"), before);
}

TEST_F(ConfigFileTest, readOnlyLoadWritesNothing) {
  auto fresh = LoadConfigReadOnly();
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(fresh->HostID.empty()) << "no host id is invented for a file that does not exist";
  EXPECT_TRUE(fresh->SentryReporting);
  EXPECT_FALSE(env_.exists("config.json"));

  env_.put("config.json.bak", storedFile("from backup", /*paused=*/true));
  auto recovered = LoadConfigReadOnly();
  ASSERT_TRUE(recovered);
  EXPECT_TRUE(recovered->Paused);
  EXPECT_EQ(recovered->HostID, kHostId);
  EXPECT_FALSE(env_.exists("config.json"));

  env_.put("config.json", R"({"hostId": "h", "videoQuality": "4k"})");
  auto normalised = LoadConfigReadOnly();
  ASSERT_TRUE(normalised);
  EXPECT_EQ(normalised->VideoQuality, "1080p");
  EXPECT_EQ(env_.read("config.json"), R"({"hostId": "h", "videoQuality": "4k"})");

  env_.put("config.json", std::string(kDamaged));
  fs::remove(env_.file("config.json.bak"));
  ASSERT_TRUE(LoadConfigReadOnly());
  EXPECT_FALSE(env_.exists("config.json.corrupt"));
}

}  // namespace
}  // namespace desktopapp
