// The streaming channel listing: ids taken as yt-dlp prints them, with the
// running count reported, so a long initial listing shows its progress.
#include <chrono>

#include "base/proc/command.h"
#include "downloader/downloader.h"
#include "downloader/run_log.h"
#include "downloader/ytdlp_error.h"

namespace downloader {
namespace {

// One yt-dlp listing process: standard output read line by line, standard
// error collected for the classification.
class ListingProcess {
 public:
  // The command is built on a child of the caller's context, so kill() can end yt-dlp while the
  // caller's own context stays live.
  ListingProcess(const base::Context& ctx, const assets::Binary& binary, std::vector<std::string> args)
      : scope_(base::withCancel(ctx)) {
    auto prepared = binary.CommandContext(scope_.ctx, std::move(args));
    prepared.options.standardOutput = proc::Stream::Pipe;
    prepared.options.standardError = proc::Stream::Capture;
    stop_ = prepared.stop;
    command_.emplace(std::move(prepared.options));
  }

  [[nodiscard]] base::Status start() {
    if (auto started = command_->start(stop_); !started) {
      return base::fail(base::wrap(started.error(), "failed to start command"));
    }
    // The reader is taken only after a successful start, so start() has to come before any use of
    // output().
    output_ = command_->takeStdout();
    return base::ok();
  }

  proc::LineReader& output() { return output_; }

  // Ends the whole process group and reaps it.
  void kill() {
    // Cancelling comes before waiting: a yt-dlp that is still printing to a pipe nobody reads
    // might never end by itself. The exit status is dropped because the caller already holds the
    // error it returns.
    scope_.cancel();
    (void)command_->wait();
  }

  [[nodiscard]] base::Status wait() { return command_->wait(); }
  const std::string& standardError() const { return command_->capturedStderr(); }

 private:
  // The process's own stop signal, under the caller's: cancelling it kills
  // yt-dlp when the reading ends early.
  base::CancelableContext scope_;
  base::Context stop_ = base::Context::background();
  std::optional<proc::Command> command_;
  proc::LineReader output_;
};

}  // namespace

// Lists one tab in a single yt-dlp run. `offset` is the number of ids from tabs listed earlier; it
// is added to the reported counts only and does not change which videos are listed. On an error
// the ids read so far are dropped.
base::Result<Playlist> Downloader::GetPlaylistStreamingRange(const base::Context& ctx,
                                                             std::string_view channelID, std::string_view tab,
                                                             int limit, int start, int end, int interval,
                                                             int offset,
                                                             const PlaylistProgressCallback& callback) const {
  auto args = buildPlaylistArgs(channelID, tab, limit, start, end);
  if (!args) return base::fail(args.error());
  logger_.debug("running yt-dlp (streaming)", {{"path", binary_.Path()}, {"args", displayArgs(*args)}});

  ListingProcess process(ctx, binary_, std::move(*args));
  auto started = std::chrono::steady_clock::now();
  if (auto ok = process.start(); !ok) return base::fail(ok.error());

  Playlist playlist{std::string(channelID), Tab(tab), {}};
  auto report = [&](int count) {
    if (callback) callback(PlaylistProgress{Tab(tab), offset + count});
  };
  for (;;) {
    auto line = process.output().readLine();
    if (!line) {
      // The process may still be running here, so it is ended and reaped before the error goes
      // back.
      process.kill();
      return base::fail(base::wrap(line.error(), "stream playlist output"));
    }
    // A result without a line is the end of the output, unlike an empty line, which is skipped
    // below.
    if (!*line) break;
    // Looked at after every line, so a stopped caller gets its context's error even while more
    // output is waiting.
    if (auto stopped = ctx.err()) {
      process.kill();
      return base::fail(*stopped);
    }
    if ((*line)->empty()) continue;
    playlist.Videos.push_back(std::move(**line));
    int n = static_cast<int>(playlist.Videos.size());
    // With interval 50 and 120 ids the loop reports 50 and 100, and the report after the loop
    // gives 120. An interval of 0 or less leaves only that last one, and also keeps the remainder
    // from dividing by zero.
    if (interval > 0 && n % interval == 0) report(n);
  }

  // The end of the output does not tell success from failure; the exit status does. A stop signal
  // is looked at first, so its error is returned whatever yt-dlp printed.
  if (auto exited = process.wait(); !exited) {
    if (auto stopped = ctx.err()) return base::fail(*stopped);
    if (process.standardError().empty()) return base::fail(exited.error());
    base::Error classified = NewYTDLPError(process.standardError());
    if (!base::is(classified, ErrNoChannelPlaylist)) return base::fail(classified);
    // The channel has no such tab: what was read (nothing, as a rule) is
    // the listing.
    logger_.debug("no playlist found (streaming)", {{"channel_id", channelID}, {"tab", tab}});
    return playlist;
  }
  int n = static_cast<int>(playlist.Videos.size());
  logger_.info("yt-dlp (streaming) finished",
               {{"tab", tab},
                {"count", n},
                {"duration_sec", durationSeconds(std::chrono::steady_clock::now() - started)}});
  // A listing without ids makes no report.
  if (n > 0) report(n);
  return playlist;
}

base::Result<Playlist> Downloader::GetPlaylistStreaming(const base::Context& ctx, std::string_view channelID,
                                                        std::string_view tab, int limit, int interval,
                                                        int offset,
                                                        const PlaylistProgressCallback& callback) const {
  return GetPlaylistStreamingRange(ctx, channelID, tab, limit, 0, 0, interval, offset, callback);
}

// Lists the tabs one after another and returns one playlist per tab, in the same order. `limit`,
// `start` and `end` apply to each tab separately, not to the sum. The first tab that fails ends
// the call, and the playlists already read are dropped.
base::Result<std::vector<Playlist>> Downloader::GetPlaylistsStreamingRange(
    const base::Context& ctx, std::string_view channelID, int limit, int start, int end,
    const std::vector<Tab>& tabs, int interval, const PlaylistProgressCallback& callback) const {
  const std::vector<Tab>& listed = tabs.empty() ? defaultTabs() : tabs;
  std::vector<Playlist> playlists;
  playlists.reserve(listed.size());
  int offset = 0;
  for (const Tab& tab : listed) {
    auto playlist =
        GetPlaylistStreamingRange(ctx, channelID, tab, limit, start, end, interval, offset, callback);
    if (!playlist) return base::fail(playlist.error());
    // After a first tab with 30 videos, interval 10 makes the next tab's first report 40.
    offset += static_cast<int>(playlist->Videos.size());
    playlists.push_back(std::move(*playlist));
  }
  return playlists;
}

base::Result<std::vector<Playlist>> Downloader::GetPlaylistsStreaming(
    const base::Context& ctx, std::string_view channelID, int limit, const std::vector<Tab>& tabs,
    int interval, const PlaylistProgressCallback& callback) const {
  return GetPlaylistsStreamingRange(ctx, channelID, limit, 0, 0, tabs, interval, callback);
}

}  // namespace downloader
