// The streaming run: yt-dlp's progress lines handed on while it works.
// Media downloads are built on it.
//
// One task reads standard output and supervises the run; a thread of its
// own reads standard error. The supervisor closes the queues only after
// the process ended and both readers finished, and offers the run's errors
// in a fixed order, so a failed run never looks like a clean one and its
// first error is the one that ended it.
#include <fmt/format.h>

#include <chrono>
#include <optional>

#include "base/proc/line_reader.h"
#include "base/strings.h"
#include "downloader/downloader.h"
#include "downloader/run_log.h"
#include "downloader/ytdlp_error.h"

namespace downloader {
namespace {

enum class ReadEnd {
  EndOfOutput,
  Stopped,  // the stop signal ended
  Failed,   // a bad progress line, a line too long, a read error
};

struct ReaderOutcome {
  ReadEnd end = ReadEnd::EndOfOutput;
  std::optional<base::Error> error;
  // yt-dlp's match filter refused the video: a failure although yt-dlp
  // exits 0, offered after every other error of the run.
  std::optional<base::Error> rejection = std::nullopt;
};

struct StreamingRun {
  StreamingRun(std::shared_ptr<DownloadQueues> queues, base::log::Logger logger,
               base::CancelableContext process, proc::Options options)
      : queues(std::move(queues)),
        logger(std::move(logger)),
        process(std::move(process)),
        command(std::move(options)),
        started(std::chrono::steady_clock::now()) {}

  std::shared_ptr<DownloadQueues> queues;
  base::log::Logger logger;
  // The process's own stop signal, a child of the run's: cancelling it kills
  // the process group when a reader gives up early.
  base::CancelableContext process;
  proc::Command command;
  proc::LineReader standardOutput;
  proc::LineReader standardError;
  std::chrono::steady_clock::time_point started;

  void killProcessGroup() { process.cancel(); }
};

ReaderOutcome readStandardError(proc::LineReader& reader, const base::Context& stop,
                                const base::log::Logger& logger) {
  std::vector<std::string> kept;
  std::optional<base::Error> readError;
  for (;;) {
    if (stop.done()) return {ReadEnd::Stopped, stop.err()};
    auto line = reader.readLine();
    if (!line) {
      readError = line.error();
      break;
    }
    if (!*line) break;
    if ((*line)->starts_with("WARNING:")) {
      logger.info("warning", {{"message", **line}});
      continue;
    }
    logger.debug("yt-dlp stderr", {{"message", **line}});
    kept.push_back(std::move(**line));
  }
  ReadEnd end = readError ? ReadEnd::Failed : ReadEnd::EndOfOutput;
  if (!kept.empty()) return {end, NewYTDLPError(base::join(kept, "\n"))};
  return {end, readError};
}

ReaderOutcome readProgress(proc::LineReader& reader, const base::Context& stop, DownloadQueues& queues) {
  ReaderOutcome outcome;
  for (;;) {
    if (stop.done()) return {ReadEnd::Stopped, stop.err()};
    auto line = reader.readLine();
    if (!line) return {ReadEnd::Failed, base::wrap(line.error(), "read yt-dlp output")};
    if (!*line) return outcome;
    const std::string& text = **line;
    if (!text.starts_with('{')) {
      if (!outcome.rejection) outcome.rejection = FilterRejection(text);
      continue;
    }
    auto step = parseDownloadProgress(text);
    if (!step) {
      return {ReadEnd::Failed,
              base::Error(fmt::format("error parsing progress [{}]: {}", text, step.error().text()),
                          {step.error()})};
    }
    queues.sendProgress(stop, std::move(*step));
  }
}

void superviseRun(StreamingRun& run, const base::Context& stop) {
  ReaderOutcome errOutcome;
  auto errReader = startThread([&] {
    errOutcome = readStandardError(run.standardError, stop, run.logger);
    if (errOutcome.end == ReadEnd::Failed) run.killProcessGroup();
    run.standardError.close();
  });
  if (!errReader) {
    run.killProcessGroup();
    run.standardError.close();
    errOutcome = {ReadEnd::Failed, errReader.error()};
  }

  ReaderOutcome outOutcome = readProgress(run.standardOutput, stop, *run.queues);
  // A reader that gave up cannot tell a yt-dlp that keeps printing to stop:
  // end the whole group rather than wait for it.
  if (outOutcome.end != ReadEnd::EndOfOutput) run.killProcessGroup();
  run.standardOutput.close();
  // Standard error first: until the process is reaped its group can still
  // be killed, so a stop signal also ends a child of yt-dlp that holds the
  // pipe open after yt-dlp itself is gone.
  if (errReader) errReader->join();
  // The exit status alone never fails a streaming run.
  (void)run.command.wait();
  std::optional<base::Error> stopped = stop.err();
  run.logger.info("yt-dlp finished",
                  {{"duration_sec", durationSeconds(std::chrono::steady_clock::now() - run.started)}});

  run.queues->error(stopped);
  run.queues->error(outOutcome.error);
  run.queues->error(errOutcome.error);
  run.queues->error(outOutcome.rejection);
  run.queues->close();
}

}  // namespace

DownloadChannels Downloader::call(const base::Context& ctx, std::vector<std::string> args) const {
  DownloadChannels channels(ctx, logger_);
  logger_.debug("running yt-dlp", {{"path", binary_.Path()}, {"args", displayArgs(args)}});

  // The process's own stop signal, under the run's: see StreamingRun.
  base::CancelableContext process = base::withCancel(channels.taskContext());
  auto prepared = binary_.CommandContext(process.ctx, std::move(args));
  prepared.options.standardOutput = proc::Stream::Pipe;
  prepared.options.standardError = proc::Stream::Pipe;
  auto run = std::make_shared<StreamingRun>(channels.queues(), logger_, std::move(process),
                                            std::move(prepared.options));
  if (auto started = run->command.start(prepared.stop); !started) {
    channels.error(base::wrap(started.error(), "failed to start command"));
    channels.close();
    return channels;
  }
  run->standardOutput = run->command.takeStdout();
  run->standardError = run->command.takeStderr();

  auto spawned = channels.spawn([run](const base::Context& stop) { superviseRun(*run, stop); });
  if (!spawned) {
    // The Command kills and reaps the child when the run goes.
    channels.error(base::wrap(spawned.error(), "failed to start command"));
    channels.close();
  }
  return channels;
}

}  // namespace downloader
