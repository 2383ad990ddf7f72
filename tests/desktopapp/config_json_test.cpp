#include "desktopapp/config_json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "base/time_text.h"
#include "support/temp_dir.h"

namespace desktopapp {
namespace {

using namespace std::chrono_literals;

base::ZonedTime at(std::string_view text) {
  auto parsed = base::parseRfc3339(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : base::ZonedTime{};
}

// A record with every member set to something other than its zero value,
// so that every key of the file appears.
Config everyMemberSet() {
  Config c;
  c.AccessToken = "token-b-123456";
  c.Accounts = {{"2c1f6a0e-8d3b-4f7a-9e21-5b6c7d8e9f01", "Alpha", "token-a-123456", "toke...3456"},
                {"7e4d2b1a-0c9f-4e8d-b7a6-1f2e3d4c5b6a", "Beta", "token-b-123456", "toke...3456"}};
  c.HostID = "5f0c2a9e-4b7d-4c1e-9a3f-8e2d6b1c7a40";
  c.DownloadsDir = "/home/creator/.config/Zentrisync/downloads";
  c.IAPIServer = "https://api.example.test/api/v1/";
  c.TusServer = "https://upload.example.test/uploads/";
  c.VessorServer = "https://upload.example.test/";
  c.ZentriSDKServer = "https://proxy.example.test/";
  c.YoutubeAPITimeout = 120s;
  c.UploadTimeout = 1h;
  c.IAPITimeout = 30s;
  c.DBTimeout = 1500ms;
  c.ConcurrencyMode = "separate";
  c.DynamicMaxTotal = 6;
  c.DynamicResizeInterval = 60;
  c.DownloadsConcurrency = 2;
  c.UploadsConcurrency = 3;
  c.DownloadRateLimitMBps = 2.5;
  c.UploadRateLimitMBps = 1000;
  c.VideoQuality = "720p";
  c.CookiesBrowser = "firefox";
  c.CutoffDate = at("2024-03-05T00:00:00+01:00");
  c.DefaultSyncTabs = "no_shorts";
  c.SentryReporting = true;
  c.Theme = "dark";
  c.AutoUpdateEnabled = true;
  c.PreviewUpdateChannel = true;
  c.UpdateDeferredUntil = at("2026-03-23T11:12:38.5Z");
  c.UpdateNotifiedVersion = "1.4.0";
  c.UpdateNotifiedAssetID = 9007199254740993;
  c.UpdateNotifiedAt = at("2026-03-20T08:00:00.123456789-05:00");
  c.InstalledReleaseVersion = "1.3.2";
  c.InstalledReleaseAssetID = 77;
  c.InstalledReleaseChecksum = "sha256:0f1e2d";
  c.InstalledReleasePreview = true;
  c.YtDlpAutoUpdateEnabled = true;
  c.YtDlpLastChecked = at("2026-03-22T23:59:59+05:30");
  c.YtDlpCurrentVersion = "2026.03.01";
  c.NotificationsEnabled = true;
  c.NotifySyncComplete = true;
  c.NotifyErrors = true;
  c.NotifyUpdates = true;
  c.NotifyMinimizeShown = true;
  c.Paused = true;
  c.ScheduleEnabled = true;
  c.ScheduleStartTime = "22:00";
  c.ScheduleEndTime = "06:00";
  c.ScheduleDays = {1, 3, 5};
  c.WindowStateSaved = true;
  c.WindowWidth = 1280;
  c.WindowHeight = 800;
  c.WindowX = -1200;
  c.WindowY = 40;
  c.WindowMaximized = true;
  return c;
}

TEST(ConfigJsonTest, fileListsEveryKeyInOrderWithNoFinalLineFeed) {
  std::string golden =
      testing_support::TempDir::read(std::filesystem::path(ZS_DESKTOPAPP_GOLDEN_DIR) / "config.json");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(encodeConfigFile(everyMemberSet()), golden);
  EXPECT_NE(golden.back(), '\n');
}

TEST(ConfigJsonTest, everyMemberReadsBackAsWritten) {
  Config written = everyMemberSet();
  Config read;
  ASSERT_TRUE(decodeConfigOver(encodeConfigFile(written), read));
  EXPECT_EQ(read, written);
  EXPECT_EQ(base::formatRfc3339(read.UpdateNotifiedAt, base::TimeFraction::kNanos),
            "2026-03-20T08:00:00.123456789-05:00")
      << "times keep their offset";
}

TEST(ConfigJsonTest, zeroValuesLeaveOutTheirKeysButTimesAndSwitchesStay) {
  std::string text = encodeConfigFile(Config{});
  EXPECT_EQ(text, R"({
  "downloadRateLimitMBps": 0,
  "uploadRateLimitMBps": 0,
  "cutoffDate": "0001-01-01T00:00:00Z",
  "sentryReporting": false,
  "autoUpdateEnabled": false,
  "previewUpdateChannel": false,
  "updateDeferredUntil": "0001-01-01T00:00:00Z",
  "updateNotifiedAt": "0001-01-01T00:00:00Z",
  "ytDlpAutoUpdateEnabled": false,
  "ytDlpLastChecked": "0001-01-01T00:00:00Z",
  "notificationsEnabled": false,
  "notifySyncComplete": false,
  "notifyErrors": false,
  "notifyUpdates": false,
  "notifyMinimizeShown": false,
  "paused": false,
  "scheduleEnabled": false
})");
  Config read;
  ASSERT_TRUE(decodeConfigOver(text, read));
  EXPECT_TRUE(base::isZero(read.CutoffDate.instant));
}

TEST(ConfigJsonTest, syntaxErrorsNeverQuoteTheFile) {
  Config config;
  auto decoded = decodeConfigOver(R"({"accessToken": "zsk_secret_token_value)", config);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().text().find("zsk_secret"), std::string::npos) << decoded.error().text();
}

}  // namespace
}  // namespace desktopapp
