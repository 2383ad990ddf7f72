// yt-dlp says what went wrong only as text on its standard error. This turns
// that text into a classified error: one of the fixed values below when the
// text carries a message we know, otherwise a new error that keeps the text
// and says whether retrying can help.
//
// Every classified error carries a YTDLPError payload (`base::as`); the fixed
// values are matched by identity with `base::is`, through any wrapping.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace downloader {

struct YTDLPError {
  std::string message;
  // Retrying cannot help.
  bool fatal = false;
  // A temporary condition: retrying later can help.
  bool transient = false;

  const std::string& Error() const { return message; }
  bool IsFatal() const { return fatal; }
  bool IsTransient() const { return transient; }
};

namespace detail {
inline base::Error fixedYTDLPError(const char* message, bool fatal) {
  return base::Error::withPayload(message, YTDLPError{message, fatal, false});
}
}  // namespace detail

// In the order in which NewYTDLPError looks for them.
inline const base::Error ErrInternalYtDlp = detail::fixedYTDLPError("internal yt-dlp error", true);
inline const base::Error ErrLiveNotStarted =
    detail::fixedYTDLPError("live event will begin in the future", false);
inline const base::Error ErrPremiereNotAvailable =
    detail::fixedYTDLPError("premiere not yet available", false);
inline const base::Error ErrPrivateVideo = detail::fixedYTDLPError("private video", false);
inline const base::Error ErrVideoUnavailable = detail::fixedYTDLPError("video unavailable", true);
inline const base::Error ErrVideoRemoved =
    detail::fixedYTDLPError("video has been removed by the uploader", true);
inline const base::Error ErrForbidden = detail::fixedYTDLPError("HTTP Error 403: Forbidden", false);
inline const base::Error ErrFirstFragmentMissing =
    detail::fixedYTDLPError("fragment 1 not found, unable to continue", false);
inline const base::Error ErrNoChannelPlaylist =
    detail::fixedYTDLPError("channel does not have a playlist", false);
inline const base::Error ErrMembersOnly = detail::fixedYTDLPError("members-only", true);
inline const base::Error ErrYtDlpOutdated =
    detail::fixedYTDLPError("yt-dlp update recommended (youtube challenge failed)", false);
inline const base::Error ErrNoSuitableFormat = detail::fixedYTDLPError("no suitable format available", false);
inline const base::Error ErrAgeRestricted = detail::fixedYTDLPError("sign in to confirm your age", false);
inline const base::Error ErrCookiesRecommended =
    detail::fixedYTDLPError("turning on cookies is recommended", false);
inline const base::Error ErrGeoBlocked = detail::fixedYTDLPError("not available in your country", true);
inline const base::Error ErrEmbedDisabled =
    detail::fixedYTDLPError("playback on other websites has been disabled", true);

// Classifies yt-dlp's standard-error text. The result always carries a
// YTDLPError payload; it is one of the fixed values above when one applies.
// An empty text gives an error with an empty message and neither flag.
base::Error NewYTDLPError(std::string_view standardError);

// yt-dlp tells of a video its match filter refuses on standard output
// ("[download] <title> does not pass filter (<filter>), skipping ..") and
// exits 0, having written nothing. The classified error of such a line
// (the text from "does not pass filter" on, so that no title can pass for
// another message), or nothing for any other line.
std::optional<base::Error> FilterRejection(std::string_view outputLine);

// The classification's payload anywhere in the chain, or nullptr.
inline const YTDLPError* asYTDLPError(const base::Error& err) { return base::as<YTDLPError>(err); }

// yt-dlp's signs that it is too old to solve YouTube's current challenges.
// `lowerText` must already be in lower case.
bool isLikelyOutdatedYtDlpFailure(std::string_view lowerText);

// True when the error's text tells of a full disk or an exhausted quota;
// works on any error, not only on yt-dlp's.
bool IsDiskFull(const base::Error& err);
bool IsDiskFull(const std::optional<base::Error>& err);

// True when the error's text tells of an HTTP 416 answer to a resumed
// download.
bool IsHTTPRangeNotSatisfiable(const base::Error& err);
bool IsHTTPRangeNotSatisfiable(const std::optional<base::Error>& err);

}  // namespace downloader
