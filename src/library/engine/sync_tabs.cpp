/*
 * Turns a sync-tabs setting into a yes or no for a channel tab. One predicate interprets a value
 * exactly as given, and the functions that return lists put it to the tabs of one fixed table,
 * which gives their results the same order. Some functions normalize the setting first; the others
 * expect it in canonical form already, because the predicate neither lowers case nor trims the
 * value as a whole.
 */
#include "library/engine/sync_tabs.h"

#include <algorithm>
#include <array>
#include <set>

#include "base/strings.h"

namespace library {

namespace {

bool isTabName(std::string_view text) {
  const auto& tabs = allSyncTabs();
  return std::find(tabs.begin(), tabs.end(), text) != tabs.end();
}

}  // namespace

const std::vector<std::string>& allSyncTabs() {
  static const std::vector<std::string> kTabs = {std::string(kTabVideos), std::string(kTabShorts),
                                                 std::string(kTabStreams)};
  return kTabs;
}

std::string normalizeSyncTabsSetting(std::string_view value) {
  std::string lowered = base::toLowerAscii(base::trimSpace(value));
  // Tested after trimming, so a value of blanks alone also becomes "all".
  if (lowered.empty() || lowered == kSyncTabsAll) return std::string(kSyncTabsAll);
  static constexpr std::array<std::string_view, 4> kNamedForms = {"no_shorts", "no_streams", "shorts_only",
                                                                  "videos_only"};
  if (std::find(kNamedForms.begin(), kNamedForms.end(), lowered) != kNamedForms.end()) return lowered;

  // A set, so that repeated names do not distort the size check below. "shorts, videos,shorts,foo"
  // leaves two names and becomes "videos,shorts". Named forms count only as the whole value:
  // "no_shorts,videos" becomes "videos".
  std::set<std::string> present;
  for (const std::string& part : base::split(lowered, ",")) {
    std::string_view name = base::trimSpace(part);
    if (isTabName(name)) present.emplace(name);
  }
  if (present.empty() || present.size() == allSyncTabs().size()) return std::string(kSyncTabsAll);
  std::vector<std::string> ordered;
  // The set iterates alphabetically, shorts before videos, so the fixed table has to decide the
  // order. Equal choices thus give equal strings.
  for (const std::string& tab : allSyncTabs()) {
    if (present.contains(tab)) ordered.push_back(tab);
  }
  return base::join(ordered, ",");
}

bool ShouldSyncTab(std::string_view syncTabs, std::string_view tab) {
  if (syncTabs.empty() || syncTabs == kSyncTabsAll) return true;
  if (syncTabs == "no_shorts") return tab != kTabShorts;
  if (syncTabs == "no_streams") return tab != kTabStreams;
  if (syncTabs == "shorts_only") return tab == kTabShorts;
  if (syncTabs == "videos_only") return tab == kTabVideos;
  // Blanks around a list entry are tolerated, capitals are not: "Videos" does not allow "videos".
  // A value without a known form or name allows nothing.
  for (const std::string& part : base::split(syncTabs, ",")) {
    if (base::trimSpace(part) == tab) return true;
  }
  return false;
}

std::vector<std::string> tabsForSyncSetting(std::string_view value) {
  std::string canonical = normalizeSyncTabsSetting(value);
  std::vector<std::string> tabs;
  for (const std::string& tab : allSyncTabs()) {
    if (ShouldSyncTab(canonical, tab)) tabs.push_back(tab);
  }
  if (tabs.empty()) return allSyncTabs();
  return tabs;
}

bool syncTabsEnablesNewContent(std::string_view previous, std::string_view next) {
  std::string before = normalizeSyncTabsSetting(previous);
  std::string after = normalizeSyncTabsSetting(next);
  return std::any_of(allSyncTabs().begin(), allSyncTabs().end(), [&](const std::string& tab) {
    // Compares tab by tab, not text with text: going from "videos" to "no_shorts" adds streams and
    // gives true, the way back gives false, and "videos_only" to "videos" changes nothing.
    return ShouldSyncTab(after, tab) && !ShouldSyncTab(before, tab);
  });
}

std::vector<std::string> syncTabsDisallowedTabs(std::string_view value) {
  std::vector<std::string> tabs;
  for (const std::string& tab : allSyncTabs()) {
    // The value is not normalized here, so pass the canonical form; unrecognized text would list
    // all the tabs.
    if (!ShouldSyncTab(value, tab)) tabs.push_back(tab);
  }
  return tabs;
}

bool shouldSyncStoredVideoTab(std::string_view syncTabs, std::string_view storedTab) {
  // Only the stored tab is cleaned up, the setting is taken as given: " SHORTS" under "no_shorts"
  // is read as "shorts" and refused.
  std::string tab = base::toLowerAscii(base::trimSpace(storedTab));
  if (!isTabName(tab)) return true;
  return ShouldSyncTab(syncTabs, tab);
}

}  // namespace library
