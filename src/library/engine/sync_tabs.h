// Which tabs of a YouTube channel (videos, shorts, streams) the program
// mirrors: the sync-tabs setting of a channel row and of the engine's
// default for new channels.
//
// Values: "all" (also the empty value), "no_shorts", "no_streams",
// "shorts_only", "videos_only", or a comma list of tab names. Rows are
// written in canonical form (normalizeSyncTabsSetting); ShouldSyncTab reads
// a value exactly as given, so that callers holding a stored value agree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace library {

inline constexpr std::string_view kTabVideos = "videos";
inline constexpr std::string_view kTabShorts = "shorts";
inline constexpr std::string_view kTabStreams = "streams";

inline constexpr std::string_view kSyncTabsAll = "all";

// Every tab, in the order listings and canonical values use.
const std::vector<std::string>& allSyncTabs();

// The canonical form: trimmed and in lower case; a named form as it is; a
// list as the known tab names it holds, in the fixed order, joined by ","
// ("all" when it holds none or all three).
std::string normalizeSyncTabsSetting(std::string_view value);

// Whether `syncTabs`, taken exactly as given, allows `tab`.
bool ShouldSyncTab(std::string_view syncTabs, std::string_view tab);

// The tabs the value allows, in the fixed order; never empty.
std::vector<std::string> tabsForSyncSetting(std::string_view value);

// Whether `next` allows a tab that `previous` does not.
bool syncTabsEnablesNewContent(std::string_view previous, std::string_view next);

// The tabs `value` does not allow, in the fixed order.
std::vector<std::string> syncTabsDisallowedTabs(std::string_view value);

// Whether a video stored with `storedTab` is synced under `syncTabs`; a
// stored tab that names no tab (the empty one included) always is.
bool shouldSyncStoredVideoTab(std::string_view syncTabs, std::string_view storedTab);

}  // namespace library
