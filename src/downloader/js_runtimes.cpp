#include "downloader/js_runtimes.h"

#include <re2/re2.h>

#include "base/strings.h"

namespace downloader {

bool AcceptsJsRuntimes(std::string_view ytdlpVersion) {
  static const RE2 kReleaseVersion(R"(v?(\d{4}\.\d{2}\.\d{2})(\.\d+)?)");
  std::string date;
  if (!RE2::FullMatch(base::trimSpace(ytdlpVersion), kReleaseVersion, &date)) return false;
  // Zero-padded dates: text order is release order.
  return date >= kFirstJsRuntimesRelease;
}

}  // namespace downloader
