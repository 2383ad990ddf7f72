// The simple run: yt-dlp to its end with both outputs collected. Listings
// and metadata fetches are built on it.
#include <chrono>

#include "base/proc/line_reader.h"
#include "base/proc/run.h"
#include "base/strings.h"
#include "downloader/downloader.h"
#include "downloader/output_lines.h"
#include "downloader/run_log.h"
#include "downloader/ytdlp_error.h"

namespace downloader {
namespace {

// Logs yt-dlp's standard-error lines and keeps those that are not warnings.
std::vector<std::string> keptErrorLines(const base::log::Logger& logger, std::string_view standardError) {
  std::vector<std::string> kept;
  auto lines = splitOutputLines(standardError, standardError.size());
  for (std::string& line : *lines) {
    if (line.starts_with("WARNING:")) {
      logger.info("warning", {{"message", line}});
      continue;
    }
    logger.debug("yt-dlp stderr", {{"message", line}});
    kept.push_back(std::move(line));
  }
  return kept;
}

}  // namespace

base::Result<std::vector<std::string>> Downloader::callSimple(const base::Context& ctx,
                                                              std::vector<std::string> args) const {
  logger_.debug("running yt-dlp (simple)", {{"path", binary_.Path()}, {"args", displayArgs(args)}});
  auto prepared = binary_.CommandContext(ctx, std::move(args));
  auto started = std::chrono::steady_clock::now();
  proc::RunOutput out = proc::run(prepared.stop, std::move(prepared.options));
  auto elapsed = std::chrono::steady_clock::now() - started;

  if (!out.status) {
    base::Error err = out.status.error();
    // A run the stop signal killed failed because of the signal, whatever
    // yt-dlp managed to print before it went.
    if (!base::isContextError(err) && !out.standardError.empty()) err = NewYTDLPError(out.standardError);
    logYTDLPCommandFailure(logger_, "yt-dlp (simple) errored", err, elapsed, out.standardError);
    return base::fail(err);
  }
  logger_.info("yt-dlp (simple) finished", {{"duration_sec", durationSeconds(elapsed)}});

  if (!out.standardError.empty()) {
    // yt-dlp reports some failures on standard error and still exits 0.
    // Lines stay apart so that each one's "ERROR: " prefix is cleaned off
    // on its own.
    std::vector<std::string> kept = keptErrorLines(logger_, out.standardError);
    if (!kept.empty()) return base::fail(NewYTDLPError(base::join(kept, "\n")));
  }

  auto lines = splitOutputLines(out.standardOutput, proc::kMaxLineBytes);
  if (!lines) return base::fail(lines.error());
  std::erase_if(*lines, [](const std::string& line) { return line.empty(); });
  return std::move(*lines);
}

}  // namespace downloader
