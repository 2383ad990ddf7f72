/*
 * Keeps one fixed list of channel tabs and checks tab names against it, so the tabs listed by
 * default are also the only ones accepted.
 */
#include "downloader/playlist.h"

#include <fmt/format.h>

#include <algorithm>

namespace downloader {

const std::vector<Tab>& defaultTabs() {
  static const std::vector<Tab> tabs{Tab(kTabVideos), Tab(kTabShorts), Tab(kTabStreams)};
  return tabs;
}

base::Status checkTab(std::string_view tab) {
  const auto& known = defaultTabs();
  if (std::find(known.begin(), known.end(), tab) != known.end()) return base::ok();
  return base::fail(
      base::Error::withIdentity(fmt::format("{} {:?}", ErrUnknownTab.text(), tab), ErrUnknownTab));
}

}  // namespace downloader
