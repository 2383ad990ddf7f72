// The settings record: every user setting and every piece of persistent
// desktop state, kept in "config.json" in the application folder.
//
// Members hold the zero value of their type until NewDefaultConfig or a
// load fills them; the file's JSON form (config_json.h) leaves out the
// members marked "omitted when empty" when they hold that zero value. The
// record has no lock of its own: the App keeps one under its lock and saves
// it there, and only the process holding the single-instance lock saves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/time_text.h"
#include "desktopapp/account.h"

namespace desktopapp {

// The texts of the schedule window, normalised ("HH:MM").
struct ScheduleTimes {
  std::string start;
  std::string end;
  bool operator==(const ScheduleTimes&) const = default;
};

struct Config {
  std::string AccessToken;        // token of the account added or made current last
  std::vector<Account> Accounts;  // in the order added
  std::string HostID;             // installation identifier, a UUID made on first load
  std::string DownloadsDir;
  std::string IAPIServer;  // the platform's sync API, ending in "/"
  std::string TusServer;   // the upload service's resumable endpoint
  std::string VessorServer;
  std::string ZentriSDKServer;  // the ledger daemon's JSON-RPC proxy
  base::Duration YoutubeAPITimeout{};
  base::Duration UploadTimeout{};
  base::Duration IAPITimeout{};
  base::Duration DBTimeout{};
  std::string ConcurrencyMode;  // "dynamic" or "separate"
  int64_t DynamicMaxTotal = 0;
  int64_t DynamicResizeInterval = 0;  // seconds
  int64_t DownloadsConcurrency = 0;
  int64_t UploadsConcurrency = 0;
  double DownloadRateLimitMBps = 0;  // 0 = unlimited
  double UploadRateLimitMBps = 0;
  std::string VideoQuality;  // "1080p", "720p" or "480p"
  std::string CookiesBrowser;
  base::ZonedTime CutoffDate{};
  std::string DefaultSyncTabs;
  bool SentryReporting = false;  // crash reporting allowed
  std::string Theme;             // "system", "light" or "dark"
  bool AutoUpdateEnabled = false;
  bool PreviewUpdateChannel = false;
  base::ZonedTime UpdateDeferredUntil{};
  std::string UpdateNotifiedVersion;
  int64_t UpdateNotifiedAssetID = 0;
  base::ZonedTime UpdateNotifiedAt{};
  std::string InstalledReleaseVersion;
  int64_t InstalledReleaseAssetID = 0;
  std::string InstalledReleaseChecksum;
  bool InstalledReleasePreview = false;
  bool YtDlpAutoUpdateEnabled = false;
  base::ZonedTime YtDlpLastChecked{};
  std::string YtDlpCurrentVersion;
  bool NotificationsEnabled = false;
  bool NotifySyncComplete = false;
  bool NotifyErrors = false;
  bool NotifyUpdates = false;
  bool NotifyMinimizeShown = false;
  bool Paused = false;  // the manual pause
  bool ScheduleEnabled = false;
  std::string ScheduleStartTime;  // HH:MM, local time
  std::string ScheduleEndTime;
  std::vector<int64_t> ScheduleDays;  // 0 = Sunday to 6 = Saturday; empty = every day
  bool WindowStateSaved = false;
  int64_t WindowWidth = 0;
  int64_t WindowHeight = 0;
  int64_t WindowX = 0;
  int64_t WindowY = 0;
  bool WindowMaximized = false;

  // Normalises the record in place and writes it to "config.json" through
  // the temporary copy, keeping the previous file as the backup. On failure
  // the previous "config.json" is left as it was (or restored).
  [[nodiscard]] base::Status Save();

  // Whether now, in local time, lies inside the sync window.
  bool IsInSyncWindow() const;
  // Whether `t`, read in the process's local time zone, lies inside the
  // sync window. Always true while the schedule is off.
  bool IsInSyncWindowAt(base::TimePoint t) const;
  ScheduleTimes ScheduleWindow() const;

  // Adds an account for `token` (both trimmed), or renames the one that
  // holds that token already; a new account's token becomes the access
  // token. Fails only when no id can be made. Does not save.
  [[nodiscard]] base::Result<Account> AddAccount(std::string_view name, std::string_view token);
  // The account whose token is exactly `token`.
  std::optional<Account> GetAccountByToken(std::string_view token) const;
  // Removes the account with this id; when it held the access token, the
  // first remaining account's token (or none) takes its place.
  bool RemoveAccount(std::string_view accountId);

  bool operator==(const Config&) const = default;
};

// A record holding the defaults of a new installation (no host id). The
// default downloads folder is created on the way.
[[nodiscard]] base::Result<Config> NewDefaultConfig();

}  // namespace desktopapp
