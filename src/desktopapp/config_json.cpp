/*
 * Converts the settings record to and from JSON. Writing goes through small put helpers that
 * decide per member whether a zero value is left out. Reading goes over a record that already
 * holds values, so a left-out key falls back to whatever that record had, normally a default. The
 * file functions wrap the two directions: encoding yields the text, and decoding turns exceptions
 * from the parser and the member readers into a status. The keys in to_json and from_json have to
 * stay in step.
 */
#include "desktopapp/config_json.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>

namespace desktopapp {
namespace {

using OrderedJson = nlohmann::ordered_json;

// A member left out when it holds its type's zero value.
template <typename T>
void putUnlessEmpty(OrderedJson& json, const char* key, const T& value) {
  // T{} is "" for a text, 0 for a number and false for a flag, so a flag passed here appears in
  // the file only when true.
  if (value == T{}) return;
  json[key] = value;
}

void putUnlessZero(OrderedJson& json, const char* key, base::Duration value) {
  // Written as a plain integer count of nanoseconds: 30 seconds becomes 30000000000.
  if (value.count() != 0) json[key] = value.count();
}

void putTime(OrderedJson& json, const char* key, const base::ZonedTime& value) {
  // No zero check, so the key is present even for a time that was never set.
  json[key] = base::formatRfc3339(value, base::TimeFraction::kNanos);
}

// Whole numbers go out without a fraction ("0", "1000"), as a rate the user
// typed reads; anything else in its shortest exact form.
void putNumber(OrderedJson& json, const char* key, double value) {
  constexpr double kExactIntegers = 9007199254740992.0;  // 2^53
  // 2.0 is written as 2, while 2.5 fails the trunc test and stays a double. The size limit keeps
  // the cast within int64_t, where an out-of-range double would be undefined behaviour, and stops
  // where doubles no longer tell neighbouring integers apart.
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < kExactIntegers) {
    json[key] = static_cast<int64_t>(value);
    return;
  }
  json[key] = value;
}

void readDuration(const base::Json& json, std::string_view key, base::Duration& out) {
  // Starts from the current value, so a missing or null key gives the same duration back. A stored
  // 1000 gives one microsecond.
  int64_t nanos = out.count();
  base::readMember(json, key, nanos);
  out = base::Duration(nanos);
}

}  // namespace

// The ordered JSON type keeps insertion order, so moving a line here moves the key in the file. A
// new setting needs a line here and one with the same key in from_json.
void to_json(OrderedJson& json, const Config& c) {
  json = OrderedJson::object();
  putUnlessEmpty(json, "accessToken", c.AccessToken);
  // Tested with empty() instead of the helper, which would need accounts to be comparable with ==.
  if (!c.Accounts.empty()) json["accounts"] = c.Accounts;
  putUnlessEmpty(json, "hostId", c.HostID);
  putUnlessEmpty(json, "downloadsDir", c.DownloadsDir);
  putUnlessEmpty(json, "iapiServer", c.IAPIServer);
  putUnlessEmpty(json, "tusServer", c.TusServer);
  putUnlessEmpty(json, "vessorServer", c.VessorServer);
  putUnlessEmpty(json, "zentriSDKServer", c.ZentriSDKServer);
  putUnlessZero(json, "youtubeAPITimeout", c.YoutubeAPITimeout);
  putUnlessZero(json, "uploadTimeout", c.UploadTimeout);
  putUnlessZero(json, "iapiTimeout", c.IAPITimeout);
  putUnlessZero(json, "dbTimeout", c.DBTimeout);
  putUnlessEmpty(json, "concurrencyMode", c.ConcurrencyMode);
  putUnlessEmpty(json, "dynamicMaxTotal", c.DynamicMaxTotal);
  putUnlessEmpty(json, "dynamicResizeInterval", c.DynamicResizeInterval);
  putUnlessEmpty(json, "downloadsConcurrency", c.DownloadsConcurrency);
  putUnlessEmpty(json, "uploadsConcurrency", c.UploadsConcurrency);
  // Always written, because 0 is a meaningful rate (unlimited) and has to replace any other value
  // in the record it is read over.
  putNumber(json, "downloadRateLimitMBps", c.DownloadRateLimitMBps);
  putNumber(json, "uploadRateLimitMBps", c.UploadRateLimitMBps);
  putUnlessEmpty(json, "videoQuality", c.VideoQuality);
  putUnlessEmpty(json, "cookiesBrowser", c.CookiesBrowser);
  putTime(json, "cutoffDate", c.CutoffDate);
  putUnlessEmpty(json, "defaultSyncTabs", c.DefaultSyncTabs);
  // Flags set directly are written even when false. Left out, a false would be read back as the
  // value already in the record, which may be true.
  json["sentryReporting"] = c.SentryReporting;
  putUnlessEmpty(json, "theme", c.Theme);
  json["autoUpdateEnabled"] = c.AutoUpdateEnabled;
  json["previewUpdateChannel"] = c.PreviewUpdateChannel;
  putTime(json, "updateDeferredUntil", c.UpdateDeferredUntil);
  putUnlessEmpty(json, "updateNotifiedVersion", c.UpdateNotifiedVersion);
  putUnlessEmpty(json, "updateNotifiedAssetId", c.UpdateNotifiedAssetID);
  putTime(json, "updateNotifiedAt", c.UpdateNotifiedAt);
  putUnlessEmpty(json, "installedReleaseVersion", c.InstalledReleaseVersion);
  putUnlessEmpty(json, "installedReleaseAssetId", c.InstalledReleaseAssetID);
  putUnlessEmpty(json, "installedReleaseChecksum", c.InstalledReleaseChecksum);
  // Unlike the flags set directly, this key is left out at its zero value.
  putUnlessEmpty(json, "installedReleasePreview", c.InstalledReleasePreview);
  json["ytDlpAutoUpdateEnabled"] = c.YtDlpAutoUpdateEnabled;
  putTime(json, "ytDlpLastChecked", c.YtDlpLastChecked);
  putUnlessEmpty(json, "ytDlpCurrentVersion", c.YtDlpCurrentVersion);
  json["notificationsEnabled"] = c.NotificationsEnabled;
  json["notifySyncComplete"] = c.NotifySyncComplete;
  json["notifyErrors"] = c.NotifyErrors;
  json["notifyUpdates"] = c.NotifyUpdates;
  json["notifyMinimizeShown"] = c.NotifyMinimizeShown;
  json["paused"] = c.Paused;
  json["scheduleEnabled"] = c.ScheduleEnabled;
  putUnlessEmpty(json, "scheduleStartTime", c.ScheduleStartTime);
  putUnlessEmpty(json, "scheduleEndTime", c.ScheduleEndTime);
  if (!c.ScheduleDays.empty()) json["scheduleDays"] = c.ScheduleDays;
  // The window members are left out at zero, so a position of 0 leaves no key and the reader keeps
  // what its record holds.
  putUnlessEmpty(json, "windowStateSaved", c.WindowStateSaved);
  putUnlessEmpty(json, "windowWidth", c.WindowWidth);
  putUnlessEmpty(json, "windowHeight", c.WindowHeight);
  putUnlessEmpty(json, "windowX", c.WindowX);
  putUnlessEmpty(json, "windowY", c.WindowY);
  putUnlessEmpty(json, "windowMaximized", c.WindowMaximized);
}

// Assigns member by member, and a wrong type throws part way with the earlier members already
// changed. Callers that need all or nothing pass a copy, as decodeConfigOver does. A key spelt
// differently from to_json raises no error: it is ignored and the member keeps its old value.
void from_json(const base::Json& json, Config& c) {
  // When this is false the record stays exactly as it was passed in.
  if (!base::expectObject(json)) return;
  base::readMember(json, "accessToken", c.AccessToken);
  base::readMember(json, "accounts", c.Accounts);
  base::readMember(json, "hostId", c.HostID);
  base::readMember(json, "downloadsDir", c.DownloadsDir);
  base::readMember(json, "iapiServer", c.IAPIServer);
  base::readMember(json, "tusServer", c.TusServer);
  base::readMember(json, "vessorServer", c.VessorServer);
  base::readMember(json, "zentriSDKServer", c.ZentriSDKServer);
  // Durations go through readDuration because the file holds bare integers.
  readDuration(json, "youtubeAPITimeout", c.YoutubeAPITimeout);
  readDuration(json, "uploadTimeout", c.UploadTimeout);
  readDuration(json, "iapiTimeout", c.IAPITimeout);
  readDuration(json, "dbTimeout", c.DBTimeout);
  base::readMember(json, "concurrencyMode", c.ConcurrencyMode);
  base::readMember(json, "dynamicMaxTotal", c.DynamicMaxTotal);
  base::readMember(json, "dynamicResizeInterval", c.DynamicResizeInterval);
  base::readMember(json, "downloadsConcurrency", c.DownloadsConcurrency);
  base::readMember(json, "uploadsConcurrency", c.UploadsConcurrency);
  base::readMember(json, "downloadRateLimitMBps", c.DownloadRateLimitMBps);
  base::readMember(json, "uploadRateLimitMBps", c.UploadRateLimitMBps);
  base::readMember(json, "videoQuality", c.VideoQuality);
  base::readMember(json, "cookiesBrowser", c.CookiesBrowser);
  base::readMember(json, "cutoffDate", c.CutoffDate);
  base::readMember(json, "defaultSyncTabs", c.DefaultSyncTabs);
  base::readMember(json, "sentryReporting", c.SentryReporting);
  base::readMember(json, "theme", c.Theme);
  base::readMember(json, "autoUpdateEnabled", c.AutoUpdateEnabled);
  base::readMember(json, "previewUpdateChannel", c.PreviewUpdateChannel);
  base::readMember(json, "updateDeferredUntil", c.UpdateDeferredUntil);
  base::readMember(json, "updateNotifiedVersion", c.UpdateNotifiedVersion);
  base::readMember(json, "updateNotifiedAssetId", c.UpdateNotifiedAssetID);
  base::readMember(json, "updateNotifiedAt", c.UpdateNotifiedAt);
  base::readMember(json, "installedReleaseVersion", c.InstalledReleaseVersion);
  base::readMember(json, "installedReleaseAssetId", c.InstalledReleaseAssetID);
  base::readMember(json, "installedReleaseChecksum", c.InstalledReleaseChecksum);
  base::readMember(json, "installedReleasePreview", c.InstalledReleasePreview);
  base::readMember(json, "ytDlpAutoUpdateEnabled", c.YtDlpAutoUpdateEnabled);
  base::readMember(json, "ytDlpLastChecked", c.YtDlpLastChecked);
  base::readMember(json, "ytDlpCurrentVersion", c.YtDlpCurrentVersion);
  base::readMember(json, "notificationsEnabled", c.NotificationsEnabled);
  base::readMember(json, "notifySyncComplete", c.NotifySyncComplete);
  base::readMember(json, "notifyErrors", c.NotifyErrors);
  base::readMember(json, "notifyUpdates", c.NotifyUpdates);
  base::readMember(json, "notifyMinimizeShown", c.NotifyMinimizeShown);
  base::readMember(json, "paused", c.Paused);
  base::readMember(json, "scheduleEnabled", c.ScheduleEnabled);
  base::readMember(json, "scheduleStartTime", c.ScheduleStartTime);
  base::readMember(json, "scheduleEndTime", c.ScheduleEndTime);
  base::readMember(json, "scheduleDays", c.ScheduleDays);
  base::readMember(json, "windowStateSaved", c.WindowStateSaved);
  base::readMember(json, "windowWidth", c.WindowWidth);
  base::readMember(json, "windowHeight", c.WindowHeight);
  base::readMember(json, "windowX", c.WindowX);
  base::readMember(json, "windowY", c.WindowY);
  base::readMember(json, "windowMaximized", c.WindowMaximized);
}

std::string encodeConfigFile(const Config& config) {
  OrderedJson json = config;
  // The replace handler swaps invalid UTF-8, possible in a folder name for instance, for the
  // replacement character. The default handler would throw and make the save fail. The `false`
  // leaves non-ASCII text unescaped.
  return json.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

base::Status decodeConfigOver(std::string_view bytes, Config& config) {
  // All reading goes into this copy, so an exception half way leaves the caller's record whole.
  Config copy = config;
  try {
    // Empty or cut-off text throws here, so a file of zero bytes counts as damaged and not as an
    // empty record.
    base::Json parsed = base::Json::parse(bytes);
    // Called directly, since a conversion through get<Config>() would start from a new record and
    // lose the values to read over.
    from_json(parsed, copy);
  } catch (const base::JsonDecodeFailure& e) {
    return base::fail(std::string("json: cannot decode: ") + e.what());
  } catch (const base::Json::parse_error& e) {
    // The parser's own text quotes what it last read, which may be a piece
    // of a sync token: only the place goes into the error.
    return base::fail(fmt::format("json: invalid syntax at byte {}", e.byte));
  } catch (const std::exception& e) {
    // Has to stay the last handler: parse_error derives from std::exception, and caught here its
    // own text would reach the error.
    return base::fail(std::string("json: cannot decode: ") + e.what());
  }
  // Reached only when nothing threw.
  config = std::move(copy);
  return base::ok();
}

}  // namespace desktopapp
