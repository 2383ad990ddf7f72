/*
 * Reads the text of a metadata file into a VideoMetadata, writes such a value back as JSON, and
 * derives the upload time and addresses from its fields. A read starts in decodeVideoMetadata and
 * descends through the from_json overloads, nested formats and thumbnails included; plain members
 * go through base::readMember, integers through readWholeNumber. The to_json overloads go the
 * other way into an ordered JSON value, so members come out in the order of the assignments.
 * Reading and writing name their keys separately, so a new field needs a line in both.
 */
#include "downloader/video_metadata.h"

#include <chrono>
#include <cmath>
#include <limits>

#include "base/time_text.h"

namespace downloader {
namespace {

using OrderedJson = nlohmann::ordered_json;

// The latest Unix second a TimePoint (nanoseconds in 64 bits) holds.
constexpr int64_t kMaxUnixSeconds = std::numeric_limits<int64_t>::max() / 1'000'000'000;

// An empty text passes, so a caller that needs digits has to check the length itself.
bool isDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// An absent value is written as null rather than left out; the optional readWholeNumber turns that
// null back into an absent value. Both branches name OrderedJson because the conditional needs one
// common type.
template <typename T>
OrderedJson optionalToJson(const std::optional<T>& value) {
  return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

// yt-dlp writes a count it had to work out from text as a float
// ("duration": 212.0). Integer members therefore take any number with a
// whole value; a duration may also have a fraction and is rounded to the
// nearest second. Anything else, a text or a fraction elsewhere, still
// fails the read.
enum class Fraction { refused, rounded };

// 2^63 as a double: the first value past int64_t's range.
constexpr double kInt64Bound = 9223372036854775808.0;

// Values not stored as floats skip the double entirely, since a double cannot hold every integer
// above 2^53. For floats, 212.0 gives 212 in either mode, while 212.5 gives 213 when rounded and
// fails when refused.
int64_t wholeNumber(const base::Json& value, Fraction fraction) {
  if (!value.is_number_float()) {
    int64_t exact = 0;
    base::readValue(value, exact);
    return exact;
  }
  double number = value.get<double>();
  // Rounding comes before the range test, so the value tested is the value converted.
  if (fraction == Fraction::rounded) number = std::round(number);
  // The cast below is undefined outside int64_t's range, so the bounds must be tested first. -2^63
  // itself fits and passes; 2^63 does not, hence >= on the upper side. A NaN fails the first
  // comparison, because it is unequal to everything, and an infinity fails the bounds.
  if (number != std::trunc(number) || number < -kInt64Bound || number >= kInt64Bound) {
    base::json_detail::throwMismatch(value, "integer");
  }
  return static_cast<int64_t>(number);
}

// findMember gives nullptr for a null member as well as a missing one, and in both cases `out`
// keeps its value. That is how the fields' default zeros survive.
void readWholeNumber(const base::Json& object, std::string_view key, int64_t& out,
                     Fraction fraction = Fraction::refused) {
  const base::Json* member = base::findMember(object, key);
  if (member == nullptr) return;
  try {
    out = wholeNumber(*member, fraction);
  } catch (const base::JsonDecodeFailure& e) {
    // Adds the member's name to the failure, so the error tells which key had the wrong kind of
    // value.
    base::json_detail::rethrowInside("member \"" + std::string(key) + "\"", e);
  }
}

// Unlike the plain overload, this one tells null from missing: null clears `out`, a missing key
// leaves it alone. A present 0 is stored as 0, not as absent.
void readWholeNumber(const base::Json& object, std::string_view key, std::optional<int64_t>& out) {
  if (base::findMember(object, key) == nullptr) {
    if (object.contains(key)) out.reset();
    return;
  }
  int64_t value = 0;
  // Reads into a local first: when this throws, `out` still has its old value. The int64_t
  // argument selects the overload above, with fractions refused.
  readWholeNumber(object, key, value);
  out = value;
}

}  // namespace

std::optional<base::TimePoint> parseCompactDate(std::string_view text) {
  // The length test keeps the substr calls below in range and turns away the empty text that
  // isDigits would accept.
  if (text.size() != 8 || !isDigits(text)) return std::nullopt;
  // base::parseDate gets the dashed form: "20240131" becomes "2024-01-31".
  std::string dashed;
  dashed.append(text.substr(0, 4))
      .append("-")
      .append(text.substr(4, 2))
      .append("-")
      .append(text.substr(6, 2));
  auto date = base::parseDate(dashed);
  // A date equal to the zero time counts as none, because UploadTime returns that value to say
  // that nothing was readable.
  if (!date || base::isZero(*date)) return std::nullopt;
  return *date;
}

base::TimePoint VideoMetadata::UploadTime() const {
  // TimePoint counts nanoseconds, so converting more than 9223372036 seconds would overflow. A
  // timestamp beyond that, like one of 0 or below, falls through to the dates.
  if (Timestamp && *Timestamp > 0 && *Timestamp <= kMaxUnixSeconds) {
    return base::TimePoint(std::chrono::seconds(*Timestamp));
  }
  if (auto date = parseCompactDate(ReleaseDate)) return *date;
  if (auto date = parseCompactDate(UploadDate)) return *date;
  return base::kZeroTime;
}

std::string VideoMetadata::URL(std::string_view webHost) const { return watchURL(webHost, ID); }

std::string VideoMetadata::ThumbnailURL(std::string_view imageHost) const {
  return thumbnailURL(imageHost, ID);
}

// When expectObject returns false, the fields keep the values they had; the overloads below do the
// same.
void from_json(const base::Json& json, FormatDownloaderOptions& options) {
  if (!base::expectObject(json)) return;
  readWholeNumber(json, "http_chunk_size", options.HTTPChunkSize);
}

void from_json(const base::Json& json, FormatHTTPHeaders& headers) {
  if (!base::expectObject(json)) return;
  base::readMember(json, "User-Agent", headers.UserAgent);
  base::readMember(json, "Accept-Charset", headers.AcceptCharset);
  base::readMember(json, "Accept", headers.Accept);
  base::readMember(json, "Accept-Encoding", headers.AcceptEncoding);
  base::readMember(json, "Accept-Language", headers.AcceptLanguage);
}

// Sample rate and file size are integers and take 44100.0 as 44100; rates such as fps and tbr are
// doubles and may keep a fraction.
void from_json(const base::Json& json, Format& format) {
  if (!base::expectObject(json)) return;
  readWholeNumber(json, "asr", format.Asr);
  readWholeNumber(json, "filesize", format.Filesize);
  base::readMember(json, "format_id", format.FormatID);
  base::readMember(json, "format_note", format.FormatNote);
  base::readMember(json, "fps", format.FPS);
  base::readMember(json, "height", format.Height);
  base::readMember(json, "quality", format.Quality);
  base::readMember(json, "tbr", format.Tbr);
  base::readMember(json, "url", format.URL);
  base::readMember(json, "width", format.Width);
  base::readMember(json, "ext", format.Ext);
  base::readMember(json, "vcodec", format.Vcodec);
  base::readMember(json, "acodec", format.Acodec);
  base::readMember(json, "abr", format.Abr);
  base::readMember(json, "downloader_options", format.DownloaderOptions);
  base::readMember(json, "container", format.Container);
  base::readMember(json, "format", format.Format);
  base::readMember(json, "protocol", format.Protocol);
  base::readMember(json, "http_headers", format.HTTPHeaders);
  base::readMember(json, "vbr", format.Vbr);
}

void from_json(const base::Json& json, VideoThumbnail& thumbnail) {
  if (!base::expectObject(json)) return;
  base::readMember(json, "id", thumbnail.ID);
  base::readMember(json, "url", thumbnail.URL);
  readWholeNumber(json, "preference", thumbnail.Preference);
  readWholeNumber(json, "height", thumbnail.Height);
  readWholeNumber(json, "width", thumbnail.Width);
  base::readMember(json, "resolution", thumbnail.Resolution);
}

// Members are looked up by key, so their order in the file does not matter. A failure throws at
// once, leaving the members read before it already assigned.
void from_json(const base::Json& json, VideoMetadata& metadata) {
  if (!base::expectObject(json)) return;
  base::readMember(json, "id", metadata.ID);
  base::readMember(json, "title", metadata.Title);
  base::readMember(json, "description", metadata.Description);
  base::readMember(json, "channel_id", metadata.ChannelID);
  base::readMember(json, "channel_url", metadata.ChannelURL);
  // The one member that may be rounded: 211.5 is stored as 212.
  readWholeNumber(json, "duration", metadata.Duration, Fraction::rounded);
  base::readMember(json, "categories", metadata.Categories);
  base::readMember(json, "tags", metadata.Tags);
  base::readMember(json, "is_live", metadata.IsLive);
  base::readMember(json, "live_status", metadata.LiveStatus);
  // Timestamp is optional, so this picks the overload that keeps an absent value apart from 0.
  readWholeNumber(json, "timestamp", metadata.Timestamp);
  base::readMember(json, "average_rating", metadata.AverageRating);
  base::readMember(json, "availability", metadata.Availability);
  base::readMember(json, "release_date", metadata.ReleaseDate);
  base::readMember(json, "upload_date", metadata.UploadDate);
  readWholeNumber(json, "age_limit", metadata.AgeLimit);
  readWholeNumber(json, "view_count", metadata.ViewCount);
  readWholeNumber(json, "width", metadata.Width);
  readWholeNumber(json, "height", metadata.Height);
  base::readMember(json, "resolution", metadata.Resolution);
  base::readMember(json, "thumbnails", metadata.Thumbnails);
  base::readMember(json, "formats", metadata.Formats);
  base::readMember(json, "webpage_url", metadata.WebpageURL);
  readWholeNumber(json, "like_count", metadata.LikeCount);
  readWholeNumber(json, "dislike_count", metadata.DislikeCount);
  base::readMember(json, "channel", metadata.Channel);
  base::readMember(json, "_filename", metadata.Filename);
  base::readMember(json, "ext", metadata.Ext);
  base::readMember(json, "fps", metadata.FPS);
  readWholeNumber(json, "expires", metadata.Expires);
}

// All five headers are written, empty ones as "".
void to_json(OrderedJson& json, const FormatHTTPHeaders& headers) {
  json = OrderedJson::object();
  json["User-Agent"] = headers.UserAgent;
  json["Accept-Charset"] = headers.AcceptCharset;
  json["Accept"] = headers.Accept;
  json["Accept-Encoding"] = headers.AcceptEncoding;
  json["Accept-Language"] = headers.AcceptLanguage;
}

void to_json(OrderedJson& json, const Format& format) {
  json = OrderedJson::object();
  json["asr"] = format.Asr;
  json["filesize"] = format.Filesize;
  json["format_id"] = format.FormatID;
  json["format_note"] = format.FormatNote;
  json["fps"] = format.FPS;
  // Height and Width hold base::Json, a different JSON type from the ordered one, hence the
  // explicit conversion. An unset one is written as null.
  json["height"] = OrderedJson(format.Height);
  json["quality"] = format.Quality;
  json["tbr"] = format.Tbr;
  json["url"] = format.URL;
  json["width"] = OrderedJson(format.Width);
  json["ext"] = format.Ext;
  json["vcodec"] = format.Vcodec;
  json["acodec"] = format.Acodec;
  // Leaving out a zero loses nothing, as a missing member reads back as 0. The same holds for the
  // other conditional members here and in thumbnails.
  if (format.Abr != 0) json["abr"] = format.Abr;
  if (format.DownloaderOptions != FormatDownloaderOptions{}) {
    // The doubled braces make an object with one key, not an array. The members are spelled out
    // here, so a field added to FormatDownloaderOptions has to be added to this list too.
    json["downloader_options"] = {{"http_chunk_size", format.DownloaderOptions.HTTPChunkSize}};
  }
  if (!format.Container.empty()) json["container"] = format.Container;
  json["format"] = format.Format;
  json["protocol"] = format.Protocol;
  json["http_headers"] = format.HTTPHeaders;
  if (format.Vbr != 0) json["vbr"] = format.Vbr;
}

void to_json(OrderedJson& json, const VideoThumbnail& thumbnail) {
  json = OrderedJson::object();
  json["id"] = thumbnail.ID;
  json["url"] = thumbnail.URL;
  json["preference"] = thumbnail.Preference;
  if (thumbnail.Height != 0) json["height"] = thumbnail.Height;
  if (thumbnail.Width != 0) json["width"] = thumbnail.Width;
  if (!thumbnail.Resolution.empty()) json["resolution"] = thumbnail.Resolution;
}

// No member is left out at this level: zeros, empty texts and empty lists are written as they are,
// and the two absent optionals as null.
void to_json(OrderedJson& json, const VideoMetadata& metadata) {
  json = OrderedJson::object();
  json["id"] = metadata.ID;
  json["title"] = metadata.Title;
  json["description"] = metadata.Description;
  json["channel_id"] = metadata.ChannelID;
  json["channel_url"] = metadata.ChannelURL;
  json["duration"] = metadata.Duration;
  json["categories"] = metadata.Categories;
  json["tags"] = metadata.Tags;
  json["is_live"] = metadata.IsLive;
  json["live_status"] = metadata.LiveStatus;
  json["timestamp"] = optionalToJson(metadata.Timestamp);
  json["average_rating"] = metadata.AverageRating;
  json["availability"] = metadata.Availability;
  json["release_date"] = metadata.ReleaseDate;
  json["upload_date"] = metadata.UploadDate;
  json["age_limit"] = metadata.AgeLimit;
  json["view_count"] = metadata.ViewCount;
  json["width"] = metadata.Width;
  json["height"] = metadata.Height;
  json["resolution"] = metadata.Resolution;
  json["thumbnails"] = metadata.Thumbnails;
  json["formats"] = metadata.Formats;
  json["webpage_url"] = metadata.WebpageURL;
  json["like_count"] = metadata.LikeCount;
  json["dislike_count"] = metadata.DislikeCount;
  json["channel"] = metadata.Channel;
  json["_filename"] = metadata.Filename;
  json["ext"] = metadata.Ext;
  json["fps"] = metadata.FPS;
  json["expires"] = optionalToJson(metadata.Expires);
}

base::Result<VideoMetadata> decodeVideoMetadata(std::string_view text) {
  return base::decodeJson<VideoMetadata>(text);
}

}  // namespace downloader
