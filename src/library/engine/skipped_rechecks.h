// Skipped videos that the poll looks at again: a video skipped for a reason
// that may pass (a live stream that ended, a private video made public)
// goes back to the queue when it shows up among the newest entries of a
// tab once its next-check time has come.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "downloader/playlist.h"

namespace library {

// Newest entries per allowed tab that may bring a skipped video back.
inline constexpr int kRecentIDsForRechecks = 20;

// The skip kinds whose videos are looked at again; "user", "filtered" and
// every other kind stay skipped.
bool isRecheckableSkipKind(std::string_view kind);

// The first `perTab` ids of each listing whose tab `syncTabs` (the stored
// value, taken as it is) allows, each id once, in listing order.
std::vector<std::string> collectRecentVideoIDs(const std::vector<downloader::Playlist>& listings,
                                               std::string_view syncTabs, int perTab);

}  // namespace library
