// The command line of a media download.
#include <fmt/format.h>

#include "base/strings.h"
#include "downloader/download_paths.h"
#include "downloader/downloader.h"
#include "downloader/progress_template.h"
#include "downloader/rate_limit.h"

namespace downloader {
namespace {

// "is_live" is yt-dlp's field; a filter on a field yt-dlp does not know
// passes every video.
constexpr std::string_view kNotLive = "!is_live";

}  // namespace

// Each setting with a lock is copied out once here, so a change made from the interface during the
// build or the run does not reach this command line.
std::vector<std::string> Downloader::buildDownloadArgs(std::string_view videoID,
                                                       std::string_view metadataFile,
                                                       const downloadOptions& options) const {
  // The video is described by the metadata file fetched earlier, so no address is passed, and
  // --ignore-config keeps yt-dlp's own configuration files from adding options.
  std::vector<std::string> args{"--ignore-config", "--load-info-json", WorkDirPath({metadataFile})};
  args.push_back("-o");
  // Only the folder part is escaped; the fields after it must stay live for yt-dlp to fill in.
  // With work directory "/w", prefix "p" and id "abc" this gives
  // "/w/p/abc/abc.f%(format_id)s.%(ext)s".
  args.push_back(escapeOutputTemplate(WorkDirPath({options.pathPrefix, videoID, videoID})) +
                 ".f%(format_id)s.%(ext)s");
  // yt-dlp takes the singular only as an abbreviation, which a later option
  // of the same prefix would make ambiguous.
  args.insert(args.end(), {"--fragment-retries", "1", "--abort-on-unavailable-fragments"});
  if (options.extractorArgs) {
    args.push_back("--extractor-args");
    args.push_back(*options.extractorArgs);
  }
  args.push_back("-f");
  args.push_back(options.formatFilter ? *options.formatFilter : FormatFilter());
  args.insert(args.end(),
              {"--newline", "--progress-template", std::string(kProgressTemplate), "--no-colors"});
  if (options.noContinue) args.push_back("--no-continue");

  // A per-call 0 is present and therefore wins over the downloader's limit, which leaves the
  // option out and the download unlimited.
  double rateLimit = options.rateLimitMBps ? *options.rateLimitMBps : RateLimit();
  if (rateLimit > 0) {
    args.push_back("--limit-rate");
    args.push_back(formatRateLimitArg(rateLimit));
  }
  if (maxFilesizeGB_ > 0) {
    args.push_back("--max-filesize");
    args.push_back(fmt::format("{}G", maxFilesizeGB_));
  }
  if (!options.cookiesDisabled) {
    // A browser given for this call shuts out the downloader's own, even when it is the empty
    // string: then no cookie option is added at all.
    if (options.cookiesBrowser) {
      if (!options.cookiesBrowser->empty()) {
        args.push_back("--cookies-from-browser");
        args.push_back(*options.cookiesBrowser);
      }
    } else {
      appendCookiesFromBrowserArg(args);
    }
  }
  if (denoBinary_) {
    args.push_back("--js-runtimes");
    args.push_back("deno:" + denoBinary_->Path());
  }

  // yt-dlp takes the conditions joined by "&" as one filter that must hold in full. With both
  // include flags false it reads "!is_live & availability != premium_only & availability !=
  // subscriber_only".
  std::vector<std::string> filters;
  if (!includeLivestreams_) filters.emplace_back(kNotLive);
  if (!includeMembersOnly_) filters.emplace_back(kAvailabilityMatchFilter);
  if (!filters.empty()) {
    args.push_back("--match-filter");
    args.push_back(base::join(filters, " & "));
  }
  return args;
}

}  // namespace downloader
