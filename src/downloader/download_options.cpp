/*
 * Each builder packs its value into a closure that later sets one field of a record. Applying a
 * list runs the closures in order over a default record, so of two options for the same field the
 * later one wins.
 */
#include "downloader/download_options.h"

namespace downloader {

downloadOptions applyDownloadOptions(const std::vector<DownloadOption>& options) {
  downloadOptions record;
  // An empty std::function in the list would throw std::bad_function_call here.
  for (const DownloadOption& option : options) option(record);
  return record;
}

DownloadOption WithPathPrefix(std::string prefix) {
  // The captured text is copied, not moved out, so one option can be applied to many records.
  return [prefix = std::move(prefix)](downloadOptions& o) { o.pathPrefix = prefix; };
}

DownloadOption WithRateLimitMBps(double mbps) {
  return [mbps](downloadOptions& o) { o.rateLimitMBps = mbps; };
}

DownloadOption WithFormatRetry(bool enabled) {
  return [enabled](downloadOptions& o) { o.formatRetry = enabled; };
}

DownloadOption WithExtractorArgs(std::string args) {
  return [args = std::move(args)](downloadOptions& o) { o.extractorArgs = args; };
}

DownloadOption WithoutCookies() {
  return [](downloadOptions& o) { o.cookiesDisabled = true; };
}

DownloadOption withMinStreamFiles(int count) {
  return [count](downloadOptions& o) { o.minStreamFiles = count; };
}

DownloadOption withFormatFilter(std::string_view filter) {
  return [filter = FormatFilter(filter)](downloadOptions& o) { o.formatFilter = filter; };
}

DownloadOption withNoContinue() {
  return [](downloadOptions& o) { o.noContinue = true; };
}

}  // namespace downloader
