// The yt-dlp runner: the yt-dlp executable, the work directory every output
// path is built under, and the user's download settings.
//
// One Downloader serves every listing, metadata fetch and download of the
// engine at once. The settings may change at any time from the interface;
// a run reads each setting once when it builds its arguments.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "assets/binary.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/log/logger.h"
#include "downloader/download_channels.h"
#include "downloader/download_options.h"
#include "downloader/format_filter.h"
#include "downloader/playlist.h"
#include "downloader/video_metadata.h"

namespace downloader {

// A browser name outside CookiesBrowserValues.
inline const base::Error ErrUnknownCookiesBrowser{"unknown cookies browser"};

// The match filter that keeps out what only paying members or channel
// members may watch.
inline constexpr std::string_view kAvailabilityMatchFilter =
    "availability != premium_only & availability != subscriber_only";

// How long `Version` waits for "yt-dlp --version".
inline constexpr base::Duration kVersionTimeout = std::chrono::seconds(30);

class Downloader;
using DownloaderOption = std::function<void(Downloader&)>;

// The initial format selector (as SetFormatFilter).
DownloaderOption WithFormatFilter(std::string_view filter);
// The Deno executable handed to yt-dlp as its script runtime.
DownloaderOption WithDenoRuntime(assets::Binary deno);
// Where the downloader's records go; the process's default logger otherwise.
DownloaderOption WithLogger(base::log::Logger logger);
// The clock the retry waits run on; the real one otherwise. It must outlive
// the downloader.
DownloaderOption WithClock(base::Clock& clock);
// Scheme and host of YouTube's web pages (channel tabs, watch pages), without
// a trailing "/"; YouTube's public host otherwise.
DownloaderOption WithYouTubeWebHost(std::string host);

// Never fails; the result type leaves room for options that can.
[[nodiscard]] base::Result<std::shared_ptr<Downloader>> New(
    assets::Binary ytdlp, std::string workDir, const std::vector<DownloaderOption>& options = {});

// Always owned by a shared_ptr (see New): a download's loop keeps its
// downloader alive until it ends.
class Downloader : public std::enable_shared_from_this<Downloader> {
 public:
  Downloader(assets::Binary ytdlp, std::string workDir);
  Downloader(const Downloader&) = delete;
  Downloader& operator=(const Downloader&) = delete;

  void SetFormatFilter(std::string_view filter);
  downloader::FormatFilter FormatFilter() const;

  // Empty means no cookies; any other name must be one of
  // CookiesBrowserValues, since it goes onto yt-dlp's command line.
  [[nodiscard]] base::Status SetCookiesBrowser(std::string browser);
  std::string CookiesBrowser() const;
  bool CookiesEnabled() const;
  static const std::vector<std::string>& CookiesBrowserValues();

  // MB/s; see normalizeRateLimit for what is stored.
  void SetRateLimit(double mbps);
  double RateLimit() const;

  // yt-dlp's version text, read once by running "--version"; the failure's
  // text when that run fails (and the next call tries again).
  std::string Version();

  const std::string& WorkDir() const { return workDir_; }
  // The work directory joined with `parts` (empty parts skipped).
  std::string WorkDirPath(std::initializer_list<std::string_view> parts) const;

  const assets::Binary& binary() const { return binary_; }
  const std::optional<assets::Binary>& denoBinary() const { return denoBinary_; }
  const base::log::Logger& logger() const { return logger_; }
  const std::string& YouTubeWebHost() const { return webHost_; }
  base::Clock& clock() const { return *clock_; }

  // Channel listings (listing.cpp, streaming_listing.cpp). Limit, start and
  // end are 0 (or less) when not given; start and end are 1-based list
  // positions, both included. A tab the channel does not have yields no ids
  // and no error. With no tabs named, the three default tabs are listed.
  [[nodiscard]] base::Result<Playlist> GetPlaylist(const base::Context& ctx, std::string_view channelID,
                                                   std::string_view tab, int limit) const;
  [[nodiscard]] base::Result<std::vector<Playlist>> GetPlaylists(const base::Context& ctx,
                                                                 std::string_view channelID, int limit,
                                                                 const std::vector<Tab>& tabs) const;
  [[nodiscard]] base::Result<std::vector<Playlist>> GetAllPlaylists(const base::Context& ctx,
                                                                    std::string_view channelID,
                                                                    int limit) const;
  // The streaming listings hand the running count (`offset` + ids so far)
  // to `callback` at every multiple of `interval` ids and once at the end.
  [[nodiscard]] base::Result<Playlist> GetPlaylistStreaming(const base::Context& ctx,
                                                            std::string_view channelID, std::string_view tab,
                                                            int limit, int interval, int offset,
                                                            const PlaylistProgressCallback& callback) const;
  [[nodiscard]] base::Result<Playlist> GetPlaylistStreamingRange(
      const base::Context& ctx, std::string_view channelID, std::string_view tab, int limit, int start,
      int end, int interval, int offset, const PlaylistProgressCallback& callback) const;
  [[nodiscard]] base::Result<std::vector<Playlist>> GetPlaylistsStreaming(
      const base::Context& ctx, std::string_view channelID, int limit, const std::vector<Tab>& tabs,
      int interval, const PlaylistProgressCallback& callback) const;
  // The counts grow across the tabs of one call.
  [[nodiscard]] base::Result<std::vector<Playlist>> GetPlaylistsStreamingRange(
      const base::Context& ctx, std::string_view channelID, int limit, int start, int end,
      const std::vector<Tab>& tabs, int interval, const PlaylistProgressCallback& callback) const;

  // Video metadata (metadata_fetch.cpp). GetMetadata has yt-dlp write the
  // video's metadata file into <prefix>/<video id>/ and returns its path
  // relative to the work directory, retrying what is not fatal.
  [[nodiscard]] base::Result<std::string> GetMetadata(const base::Context& ctx, std::string_view videoID,
                                                      const std::vector<DownloadOption>& options = {}) const;
  // Reads a metadata file given relative to the work directory.
  [[nodiscard]] base::Result<VideoMetadata> ParseMetadata(std::string_view relativePath) const;

  // Media download (media_download.cpp): returns at once; progress steps
  // (yt-dlp's and the retry notices) until the progress queue closes, then
  // one error or, for a success, the result.
  DownloadChannels Download(const base::Context& ctx, std::string_view videoID, std::string_view metadataFile,
                            std::vector<DownloadOption> options = {}) const;

  // Appends "--cookies-from-browser" and the browser name when one is set.
  void appendCookiesFromBrowserArg(std::vector<std::string>& args) const;

  // The two ways yt-dlp runs, bound to `ctx`: killed with its process group
  // when `ctx` ends.
  //
  // The simple run waits for the end and returns the non-empty lines of
  // standard output. It fails with the classified standard error when
  // yt-dlp wrote anything but warnings there, also after a successful exit;
  // otherwise with the process's own failure.
  [[nodiscard]] base::Result<std::vector<std::string>> callSimple(const base::Context& ctx,
                                                                  std::vector<std::string> args) const;
  // The streaming run returns at once; progress lines come through the
  // channels as yt-dlp prints them, then the run's one error or none.
  DownloadChannels call(const base::Context& ctx, std::vector<std::string> args) const;

  // The listing's command line and its plain run.
  [[nodiscard]] base::Result<std::vector<std::string>> buildPlaylistArgs(std::string_view channelID,
                                                                         std::string_view tab, int limit,
                                                                         int start, int end) const;
  [[nodiscard]] base::Result<Playlist> getPlaylist(const base::Context& ctx, std::string_view channelID,
                                                   std::string_view tab, int limit, int start, int end) const;

  // The metadata fetch's and the download's command lines, and the
  // download's files; the ids have been checked by the callers.
  std::vector<std::string> buildMetadataArgs(std::string_view videoID, const downloadOptions& options) const;
  std::vector<std::string> buildDownloadArgs(std::string_view videoID, std::string_view metadataFile,
                                             const downloadOptions& options) const;
  [[nodiscard]] base::Result<DownloadResult> buildDownloadResult(std::string_view videoID,
                                                                 std::string_view metadataFile,
                                                                 const downloadOptions& options) const;
  struct CleanupOutcome {
    int removed = 0;
    std::optional<base::Error> err;
  };
  // Deletes the video's partial files, keeping its metadata file.
  CleanupOutcome cleanupPartialDownloadArtifacts(std::string_view videoID, std::string_view pathPrefix) const;

 private:
  friend DownloaderOption WithDenoRuntime(assets::Binary deno);
  friend DownloaderOption WithLogger(base::log::Logger logger);
  friend DownloaderOption WithClock(base::Clock& clock);
  friend DownloaderOption WithYouTubeWebHost(std::string host);

  mutable std::mutex versionMu_;
  std::string version_;
  const assets::Binary binary_;
  std::optional<assets::Binary> denoBinary_;
  const std::string workDir_;
  const bool verbose_ = false;
  downloader::FormatFilter formatFilter_;
  mutable std::shared_mutex formatFilterMu_;
  // Read by the download and metadata arguments; no operation changes them.
  const int maxFilesizeGB_ = 16;
  const bool includeMembersOnly_ = false;
  const bool includeLivestreams_ = false;
  std::string cookiesBrowser_;
  mutable std::shared_mutex cookiesBrowserMu_;
  double rateLimit_ = 0;
  mutable std::shared_mutex rateLimitMu_;
  base::log::Logger logger_;
  base::Clock* clock_;
  std::string webHost_;
};

}  // namespace downloader
