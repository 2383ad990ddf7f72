/*
 * Fills a settings record with the defaults of a new installation. The downloads folder comes
 * first, so a failure there returns before a record is made. Members not set here keep their
 * initial values, such as rate limits of 0.
 */
#include "desktopapp/config.h"

#include <chrono>

#include "desktopapp/app_paths.h"
#include "desktopapp/default_servers.h"

namespace desktopapp {

using namespace std::chrono_literals;

base::Result<Config> NewDefaultConfig() {
  auto downloads = defaultDownloadsDir();
  if (!downloads) return base::fail(downloads.error());
  Config c;
  c.DownloadsDir = downloads->string();
  c.IAPIServer = kDefaultIAPIServer;
  c.TusServer = kDefaultTusServer;
  c.VessorServer = kDefaultVessorServer;
  c.ZentriSDKServer = kDefaultZentriSDKServer;
  c.YoutubeAPITimeout = 120s;
  c.UploadTimeout = 1h;
  c.IAPITimeout = 30s;
  c.DBTimeout = 30s;
  c.ConcurrencyMode = "dynamic";
  c.DynamicMaxTotal = 6;
  // This is a plain number of seconds, unlike the timeouts above, which carry their unit in their
  // type.
  c.DynamicResizeInterval = 60;
  c.DownloadsConcurrency = 1;
  c.UploadsConcurrency = 3;
  c.VideoQuality = "1080p";
  c.DefaultSyncTabs = "all";
  c.SentryReporting = true;
  c.Theme = "system";
  c.AutoUpdateEnabled = true;
  c.YtDlpAutoUpdateEnabled = true;
  c.NotificationsEnabled = true;
  c.NotifySyncComplete = true;
  c.NotifyErrors = true;
  c.NotifyUpdates = true;
  // The window is filled in although ScheduleEnabled stays false, so it restricts nothing until
  // the schedule is turned on.
  c.ScheduleStartTime = "00:00";
  c.ScheduleEndTime = "06:00";
  return c;
}

}  // namespace desktopapp
