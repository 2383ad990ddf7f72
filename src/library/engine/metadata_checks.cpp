/*
 * Reads liveness, expiry and refusal signs out of metadata and error text, with no state kept
 * between calls. Expiry takes the longest path: metadataExpiryTime passes each non-empty format
 * address to parseExpireTimestamp, which asks the parsed query first and scans the raw text only
 * when that gives nothing. Both routes end in positiveInteger, so zero, negative or overflowing
 * values never count as an expiry.
 */
#include "library/engine/metadata_checks.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "base/strings.h"
#include "base/time_text.h"
#include "base/url.h"

namespace library {

namespace {

// The whole text must be the number: "12a", an empty text or a value beyond int64 gives nothing,
// because from_chars must succeed and also stop at the very end.
std::optional<int64_t> positiveInteger(std::string_view text) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (ec != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

std::optional<int64_t> expireFromQuery(std::string_view address) {
  auto url = base::parseUrl(address);
  if (!url) return std::nullopt;
  for (const auto& [key, value] : url->query()) {
    // Only the first value counts, as with any query parameter read once.
    if (key == "expire") return positiveInteger(value);
  }
  return std::nullopt;
}

std::optional<int64_t> expireFromText(std::string_view address) {
  constexpr std::string_view kMarker = "expire=";
  for (size_t at = address.find(kMarker); at != std::string_view::npos;
       at = address.find(kMarker, at + kMarker.size())) {
    std::string_view rest = address.substr(at + kMarker.size());
    rest = rest.substr(0, rest.find('&'));
    size_t digits = 0;
    while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
    // A marker without digits, or with a number positiveInteger refuses, doesn't end the search.
    // "expire=0&expire=5" gives nothing through the query, but here the second marker yields 5.
    if (digits == 0) continue;
    if (auto value = positiveInteger(rest.substr(0, digits))) return value;
  }
  return std::nullopt;
}

}  // namespace

bool isLiveOrUpcomingMetadata(const downloader::VideoMetadata& metadata) {
  if (metadata.IsLive) return true;
  std::string status = base::toLowerAscii(base::trimSpace(metadata.LiveStatus));
  return status == "is_live" || status == "is_upcoming" || status == "post_live";
}

std::string liveSkipReason(const downloader::VideoMetadata& metadata) {
  // Keeps the status's own case, and reads "(status=)" when only the live flag was set.
  return "live stream not ready yet (status=" + std::string(base::trimSpace(metadata.LiveStatus)) + ")";
}

base::TimePoint metadataExpiryTime(const downloader::VideoMetadata& metadata) {
  std::optional<int64_t> earliest;
  if (metadata.Expires && *metadata.Expires > 0) earliest = *metadata.Expires;
  for (const downloader::Format& format : metadata.Formats) {
    if (format.URL.empty()) continue;
    if (auto expire = parseExpireTimestamp(format.URL)) {
      // With an "expires" of 500 and addresses giving 300 and 400, the result is 300.
      earliest = earliest ? std::min(*earliest, *expire) : *expire;
    }
  }
  if (!earliest) return base::kZeroTime;
  return base::TimePoint(std::chrono::seconds(*earliest));
}

std::optional<int64_t> parseExpireTimestamp(std::string_view address) {
  if (auto expire = expireFromQuery(address)) return expire;
  return expireFromText(address);
}

bool isExpiredInfoJSONDownloadError(const base::Error& err) {
  // The signs must stay lower case, since they are searched for in lowered text.
  static constexpr std::array<std::string_view, 4> kSigns = {"http error 403", "403: forbidden",
                                                             "signature expired", "expired"};
  std::string text = base::toLowerAscii(err.text());
  return std::any_of(kSigns.begin(), kSigns.end(),
                     [&](std::string_view sign) { return text.find(sign) != std::string::npos; });
}

}  // namespace library
