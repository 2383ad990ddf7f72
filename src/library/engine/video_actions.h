// Which videos YouTube held back behind its cookie, bot or age checks: the
// ones the user can have queued again once yt-dlp may use a browser's
// cookies.
#pragma once

#include <string_view>

namespace library {

// "age_gated" or "bot_check", trimmed and in any case.
bool isCookieBlockedSkipKind(std::string_view skipKind);

// A reason that names one of YouTube's cookie, sign-in or age checks, in
// any case; an empty reason never does.
bool isCookieBlockedFailureReason(std::string_view reason);

}  // namespace library
