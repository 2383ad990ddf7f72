// The members of yt-dlp's metadata file (".info.json") that the program
// reads. The file holds much more; every other member is ignored.
//
// Reading is strict: a member missing or null leaves its field at zero (an
// optional field absent), but a member of another JSON kind (a text for a
// number, a fraction for an integer) fails the whole read, so a file yt-dlp
// changed under us is noticed rather than half understood. Integer members
// take a number written with a fraction part when its value is whole
// (212.0), as yt-dlp writes counts it parsed from text; the duration is
// rounded to the nearest second.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/json_members.h"
#include "downloader/youtube_addresses.h"

namespace downloader {

struct FormatDownloaderOptions {
  int64_t HTTPChunkSize = 0;

  bool operator==(const FormatDownloaderOptions&) const = default;
};

struct FormatHTTPHeaders {
  std::string UserAgent;
  std::string AcceptCharset;
  std::string Accept;
  std::string AcceptEncoding;
  std::string AcceptLanguage;

  bool operator==(const FormatHTTPHeaders&) const = default;
};

// One member of "formats".
struct Format {
  int64_t Asr = 0;
  int64_t Filesize = 0;
  std::string FormatID;
  std::string FormatNote;
  double FPS = 0;
  base::Json Height;  // any JSON value
  double Quality = 0;
  double Tbr = 0;
  // The format's signed address; the download stage reads its expiry.
  std::string URL;
  base::Json Width;  // any JSON value
  std::string Ext;
  std::string Vcodec;
  std::string Acodec;
  double Abr = 0;
  FormatDownloaderOptions DownloaderOptions;
  std::string Container;
  std::string Format;
  std::string Protocol;
  FormatHTTPHeaders HTTPHeaders;
  double Vbr = 0;

  bool operator==(const downloader::Format&) const = default;
};

// One member of "thumbnails".
struct VideoThumbnail {
  std::string ID;
  std::string URL;
  int64_t Preference = 0;
  int64_t Height = 0;
  int64_t Width = 0;
  std::string Resolution;

  bool operator==(const VideoThumbnail&) const = default;
};

struct VideoMetadata {
  std::string ID;
  std::string Title;
  std::string Description;
  std::string ChannelID;
  std::string ChannelURL;
  int64_t Duration = 0;  // seconds
  std::vector<std::string> Categories;
  std::vector<std::string> Tags;
  bool IsLive = false;
  std::string LiveStatus;
  // Publication instant, seconds since the Unix epoch.
  std::optional<int64_t> Timestamp;
  double AverageRating = 0;
  std::string Availability;
  std::string ReleaseDate;  // YYYYMMDD
  std::string UploadDate;   // YYYYMMDD
  int64_t AgeLimit = 0;
  int64_t ViewCount = 0;
  int64_t Width = 0;
  int64_t Height = 0;
  std::string Resolution;
  std::vector<VideoThumbnail> Thumbnails;
  std::vector<downloader::Format> Formats;
  std::string WebpageURL;
  int64_t LikeCount = 0;
  int64_t DislikeCount = 0;
  std::string Channel;  // the channel's name
  std::string Filename;
  std::string Ext;
  double FPS = 0;
  std::optional<int64_t> Expires;

  // "timestamp" when above 0, else midnight UTC of "release_date", else of
  // "upload_date"; the zero time (base::kZeroTime) when none of them reads.
  base::TimePoint UploadTime() const;

  // The video's watch address.
  std::string URL(std::string_view webHost = kDefaultWebHost) const;
  // The address of the video's high-quality thumbnail.
  std::string ThumbnailURL(std::string_view imageHost = kDefaultImageHost) const;

  bool operator==(const VideoMetadata&) const = default;
};

void from_json(const base::Json& json, FormatDownloaderOptions& options);
void from_json(const base::Json& json, FormatHTTPHeaders& headers);
void from_json(const base::Json& json, Format& format);
void from_json(const base::Json& json, VideoThumbnail& thumbnail);
void from_json(const base::Json& json, VideoMetadata& metadata);

void to_json(nlohmann::ordered_json& json, const FormatHTTPHeaders& headers);
void to_json(nlohmann::ordered_json& json, const Format& format);
void to_json(nlohmann::ordered_json& json, const VideoThumbnail& thumbnail);
void to_json(nlohmann::ordered_json& json, const VideoMetadata& metadata);

// Decodes the text of a metadata file.
[[nodiscard]] base::Result<VideoMetadata> decodeVideoMetadata(std::string_view text);

// Midnight UTC of a YYYYMMDD date; nothing when the text is no such date.
std::optional<base::TimePoint> parseCompactDate(std::string_view text);

}  // namespace downloader
