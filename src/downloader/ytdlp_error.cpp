#include "downloader/ytdlp_error.h"

#include <re2/re2.h>

#include <array>

#include "base/strings.h"

namespace downloader {
namespace {

struct FixedMessage {
  // Searched as written, case-sensitive; empty for the outdated-yt-dlp test.
  std::string_view piece;
  const base::Error* error;
};

// The order decides between texts that hold several of these: yt-dlp's
// private-video message also asks the viewer to sign in, so "Private video"
// comes before the sign-in pieces, and "Sign in to confirm your age" before
// its own prefix.
const std::array<FixedMessage, 16>& fixedMessages() {
  static const std::array<FixedMessage, 16> table{{
      {"Failed to execute script '__main__", &ErrInternalYtDlp},
      {"live event will begin in", &ErrLiveNotStarted},
      {"Premieres in", &ErrPremiereNotAvailable},
      {"Private video", &ErrPrivateVideo},
      {"Video unavailable", &ErrVideoUnavailable},
      {"video has been removed by the uploader", &ErrVideoRemoved},
      {"HTTP Error 403: Forbidden", &ErrForbidden},
      {"fragment 1 not found, unable to continue", &ErrFirstFragmentMissing},
      {"This channel does not have a", &ErrNoChannelPlaylist},
      {"Join this channel to get access to members-only content", &ErrMembersOnly},
      {"", &ErrYtDlpOutdated},
      {"Requested format is not available", &ErrNoSuitableFormat},
      {"Sign in to confirm your age", &ErrAgeRestricted},
      {"Sign in to confirm you", &ErrCookiesRecommended},
      {"uploader has not made this video available in your country", &ErrGeoBlocked},
      {"Playback on other websites has been disabled", &ErrEmbedDisabled},
  }};
  return table;
}

// Lower case; matched against the lower-cased text.
constexpr std::array<std::string_view, 5> kDiskFullPieces{
    "no space left on device", "not enough space", "there is not enough space on the disk",
    "disk quota exceeded",     "enospc",
};

// Lower case; matched against the lower-cased text. "eof" also matches
// inside other words: a short read shows up in too many forms to list.
constexpr std::array<std::string_view, 24> kTransientPieces{
    "timed out",
    "timeout",
    "i/o timeout",
    "connection reset by peer",
    "connection refused",
    "connection was forcibly closed",
    "no such host",
    "temporary failure in name resolution",
    "network is unreachable",
    "network is down",
    "broken pipe",
    "eof",
    "http error 429",
    "too many requests",
    "http error 500",
    "http error 502",
    "http error 503",
    "http error 504",
    "server returned http error code 5",
    "urlopen error",
    "read timed out",
    "connecttimeouterror",
    "incomplete read",
    "the read operation timed out",
};

// Case-sensitive, as yt-dlp writes them.
constexpr std::array<std::string_view, 6> kFatalPieces{
    "Error extracting sts from embedded url response",
    "Unable to extract signature tokens",
    "This video contains content from",
    "Watch this video on YouTube.",
    "Join this YouTube channel from your computer or Android app",
    "does not pass filter",
};

template <size_t N>
bool containsAny(std::string_view text, const std::array<std::string_view, N>& pieces) {
  for (std::string_view piece : pieces) {
    if (text.find(piece) != std::string_view::npos) return true;
  }
  return false;
}

bool isBlank(std::string_view line) { return line.find_first_not_of(" \t\v\f") == std::string_view::npos; }

// Drops everything up to and including the last "ERROR: " of each line, so
// that the message is yt-dlp's own text without its prefixes. The message
// is shown to people: the carriage returns yt-dlp writes to redraw its
// terminal line ("ERROR: \r[download] Got error: ...") go, and so do the
// lines left blank.
std::string cleanErrorText(std::string_view text) {
  static const RE2 kErrorPrefix(".*ERROR: ");
  std::string unprefixed(text);
  std::erase(unprefixed, '\r');
  RE2::GlobalReplace(&unprefixed, kErrorPrefix, "");

  std::string cleaned;
  std::string_view rest = unprefixed;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    bool last = end == std::string_view::npos;
    rest = last ? std::string_view() : rest.substr(end + 1);
    if (isBlank(line)) continue;
    if (!cleaned.empty()) cleaned += '\n';
    cleaned.append(line);
  }
  return cleaned;
}

base::Error classified(std::string message, bool fatal, bool transient) {
  std::string text = message;
  return base::Error::withPayload(std::move(text), YTDLPError{std::move(message), fatal, transient});
}

}  // namespace

base::Error NewYTDLPError(std::string_view standardError) {
  std::string cleaned = cleanErrorText(standardError);
  std::string lower = base::toLowerAscii(cleaned);
  for (const FixedMessage& fixed : fixedMessages()) {
    bool found = fixed.piece.empty() ? isLikelyOutdatedYtDlpFailure(lower)
                                     : cleaned.find(fixed.piece) != std::string::npos;
    if (found) return *fixed.error;
  }
  if (containsAny(lower, kDiskFullPieces)) return classified(std::move(cleaned), true, false);
  if (containsAny(lower, kTransientPieces)) return classified(std::move(cleaned), false, true);
  if (containsAny(cleaned, kFatalPieces)) return classified(std::move(cleaned), true, false);
  return classified(std::move(cleaned), false, false);
}

std::optional<base::Error> FilterRejection(std::string_view outputLine) {
  size_t verdict = outputLine.rfind("does not pass filter (");
  if (verdict == std::string_view::npos) return std::nullopt;
  return NewYTDLPError(outputLine.substr(verdict));
}

bool isLikelyOutdatedYtDlpFailure(std::string_view lowerText) {
  if (lowerText.empty()) return false;
  auto has = [&](std::string_view piece) { return lowerText.find(piece) != std::string_view::npos; };
  return (has("please report this issue on") && has("yt-dlp -u")) || has("js challenge provider") ||
         has("n challenge solving failed") || has("error='no solutions'");
}

bool IsDiskFull(const base::Error& err) {
  return containsAny(base::toLowerAscii(err.text()), kDiskFullPieces);
}

bool IsDiskFull(const std::optional<base::Error>& err) { return err && IsDiskFull(*err); }

bool IsHTTPRangeNotSatisfiable(const base::Error& err) {
  std::string lower = base::toLowerAscii(err.text());
  return lower.find("http error 416") != std::string::npos ||
         lower.find("requested range not satisfiable") != std::string::npos;
}

bool IsHTTPRangeNotSatisfiable(const std::optional<base::Error>& err) {
  return err && IsHTTPRangeNotSatisfiable(*err);
}

}  // namespace downloader
