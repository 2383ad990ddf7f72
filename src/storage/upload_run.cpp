/*
 * Moves the bytes of one upload on a thread of its own and tells the consumer through a stream.
 * transferTask calls uploadWithRetry, which sets the reader to the service's offset, starts a
 * second thread that reports progress, and alternates transfers with back-off and a new look-up.
 * Both threads meet at the counting reader: the transfer reads through it and progress takes its
 * count. Once the progress thread has ended, transferTask closes the stream with a value or an
 * error.
 */
#include "storage/upload_run.h"

#include <fmt/format.h>

#include <chrono>
#include <set>
#include <thread>

#include "base/http/errors.h"
#include "base/progress_ticker.h"
#include "storage/read_seeker.h"
#include "storage/transient_retry.h"
#include "storage/tus_errors.h"

namespace storage {
namespace {

using namespace std::chrono_literals;

constexpr base::Duration kProgressInterval = 500ms;

// A failure of the connection: the network itself, or a connection that
// broke while the chunk was on its way, which the HTTP client could only
// have repaired by sending the chunk again from its start.
bool isConnectionFailure(const base::Error& err) {
  return http::isNetworkFailure(err) || base::is(err, http::ErrBodyNotRewindable);
}

std::string artifactOf(const TusUpload& upload) {
  auto it = upload.Metadata.find("artifact_id");
  return it == upload.Metadata.end() ? std::string() : it->second;
}

// 250 of 1000 gives 100 / (1000 / 250) = 25. The two tests keep the result within 0 to 100 and
// answer 0 of 0 before the division.
double percentOf(int64_t n, int64_t total) {
  if (n <= 0) return 0;
  if (n >= total) return 100;
  return 100.0 / (static_cast<double>(total) / static_cast<double>(n));
}

// Reports the ticker's samples as progress events, each percentage (to two
// decimals) once, so a rewind after a retry shows only new ground.
class ProgressReporter {
 public:
  ProgressReporter(async::Result<std::string>& stream, const ReadSeeker& counter, int64_t total,
                   const base::log::Logger& logger, std::string artifactID)
      : stream_(stream),
        counter_(counter),
        total_(total),
        logger_(logger),
        artifactID_(std::move(artifactID)) {}

  // False once the stream refused an event.
  bool report(int64_t n, std::optional<base::Duration> remaining) {
    double percent = percentOf(n, total_);
    std::string key = fmt::format("{:.2f}", percent);
    // 12.341 and 12.344 share the key "12.34", so the second is skipped, and true tells the caller
    // to go on. At two decimals the set holds at most 10,001 keys.
    if (!seen_.insert(key).second) return true;
    int64_t done = counter_.N();
    if (!stream_.SendProgressWithBytes(percent / 100, done, total_)) return false;
    // An unknown remaining time is logged as "-0.0", which stays distinct from the "0.0" of a
    // finished transfer.
    double remainingSec = remaining ? std::chrono::duration<double>(*remaining).count() : -0.0;
    logger_.debug("tus upload progress", {{"progress", key},
                                          {"uploaded_bytes", done},
                                          {"remaining_sec", fmt::format("{:.1f}", remainingSec)},
                                          {"artifact_id", artifactID_}});
    return true;
  }

 private:
  async::Result<std::string>& stream_;
  const ReadSeeker& counter_;
  const int64_t total_;
  const base::log::Logger& logger_;
  const std::string artifactID_;
  // Needs no lock: the transfer task reports only after it has joined the progress thread.
  std::set<std::string> seen_;
};

struct UploadRun {
  UploadRun(const base::Context& parent, std::shared_ptr<detail::TusCore> c, base::SeekableReader& in,
            TusUpload up, int64_t total)
      : run(base::withCancel(parent)),
        stream(run.ctx, 1),
        core(std::move(c)),
        input(in),
        counting(in),
        upload(std::move(up)),
        size(total),
        artifactID(artifactOf(upload)) {}
  UploadRun(const UploadRun&) = delete;
  UploadRun& operator=(const UploadRun&) = delete;
  ~UploadRun() {
    // Cancelled first, or the join would wait for the transfer and its back-off to run their
    // course.
    run.cancel();
    if (thread.joinable()) thread.join();
  }

  void transferTask();
  [[nodiscard]] base::Status uploadWithRetry(std::optional<ProgressReporter>& reporter,
                                             std::unique_ptr<base::ProgressTicker>& ticker,
                                             std::jthread& progress);
  [[nodiscard]] base::Status resync(std::string_view failureMessage);

  // Members are initialised in this order: stream needs run's context, and artifactID is read from
  // upload after the move into it.
  base::CancelableContext run;
  async::Result<std::string> stream;
  std::shared_ptr<detail::TusCore> core;
  base::SeekableReader& input;
  ReadSeeker counting;
  TusUpload upload;
  const int64_t size;
  const std::string artifactID;
  std::thread thread;
};

// The service may have kept part of a broken chunk. If it reports 10 MiB of a 25 MiB chunk begun
// at 0, reading goes on at 10 MiB; without the seek the reader would stand wherever the broken
// send left it.
base::Status UploadRun::resync(std::string_view failureMessage) {
  if (auto synced = detail::lookUpWithRetry(*core, run.ctx, upload, "tus upload not found yet; retrying sync",
                                            artifactID);
      !synced) {
    if (!failureMessage.empty()) core->logger.error(failureMessage, {{"err", synced.error()}});
    return synced;
  }
  if (auto moved = counting.seek(upload.RemoteOffset, base::Whence::kStart); !moved) {
    return base::fail(moved.error());
  }
  return base::ok();
}

base::Status UploadRun::uploadWithRetry(std::optional<ProgressReporter>& reporter,
                                        std::unique_ptr<base::ProgressTicker>& ticker,
                                        std::jthread& progress) {
  const base::log::Logger& log = core->logger;
  const base::Context& ctx = run.ctx;
  // The first sync comes before the reporter and ticker exist. If it fails, both stay empty, which
  // is why transferTask tests them before use.
  if (auto synced = resync(""); !synced) return synced;
  log.debug("tus stream synchronized",
            {{"offset", upload.RemoteOffset}, {"chunk_size", core->chunkSize}, {"artifact_id", artifactID}});

  reporter.emplace(stream, counting, size, log, artifactID);
  ticker = std::make_unique<base::ProgressTicker>(ctx, core->clock, counting, size, kProgressInterval);
  progress = std::jthread([this, &reporter, &ticker] {
    // A refused event ends this task; the transfer task stops the ticker.
    while (auto sample = ticker->samples().recv()) {
      if (!reporter->report(sample->n, sample->remaining)) break;
    }
  });

  base::Status sent = core->client.Transfer(ctx, upload, counting, core->chunkSize);
  // With maxRetries at 3 there are up to four transfers: left runs 3, 2, 1 and retry 1, 2, 3.
  for (int left = core->maxRetries; !sent && left > 0; --left) {
    const base::Error& err = sent.error();
    if (auto ended = ctx.err()) return base::fail(*ended);
    // A chunk cut short by our own cancellation is an interruption, whatever
    // the transport made of it.
    if (base::is(err, base::ErrCanceled)) return base::fail(err);
    if (!isConnectionFailure(err) && !isUploadMissingError(err) && !isTransientStatusError(err)) {
      log.error("fatal tus stream upload error", {{"err", err}});
      return sent;
    }
    int retry = core->maxRetries + 1 - left;
    const base::Duration backoff = detail::uploadBackoff(retry);
    log.warn("retriable tus stream upload error, backing off",
             {{"err", err}, {"retry", retry}, {"backoff", backoff}});
    if (auto slept = core->clock.sleep(ctx, backoff); !slept) return slept;
    // A failed resync ends the run even with retries left, because the offset to continue from is
    // then unknown.
    if (auto synced = resync("failed to sync stream during retry"); !synced) return synced;
    log.debug("re-synced after error", {{"offset", upload.RemoteOffset}, {"artifact_id", artifactID}});
    if (auto ended = ctx.err()) return base::fail(*ended);
    sent = core->client.Transfer(ctx, upload, counting, core->chunkSize);
  }
  if (!sent) return base::fail(ErrAttemptsExhausted);
  return base::ok();
}

void UploadRun::transferTask() {
  // Owned here and passed by reference, so they outlive uploadWithRetry on each of its return
  // paths. progress is declared last, so it is destroyed, and joined, before the objects its
  // thread uses.
  std::optional<ProgressReporter> reporter;
  std::unique_ptr<base::ProgressTicker> ticker;
  std::jthread progress;
  base::Status result = uploadWithRetry(reporter, ticker, progress);
  // The progress task ends before the final event, so nothing of this run
  // touches the input once the consumer has seen the stream close.
  if (ticker) ticker->stop();
  if (progress.joinable()) progress.join();
  if (result) {
    // Fills in the last percentage if the ticks missed it; one already sent is filtered out by its
    // key.
    if (reporter) (void)reporter->report(counting.N(), base::Duration::zero());
    stream.SendValue("");
    return;
  }
  const base::Error& err = result.error();
  const base::log::Logger& log = core->logger;
  // Cancellation is tested first because isExpectedTusUploadInterruption accepts it too and would
  // log it as something the worker loop retries. The branches differ only in the log; the consumer
  // gets the same error.
  if (base::is(err, base::ErrCanceled)) {
    log.info("tus upload interrupted", {{"err", err}});
  } else if (isExpectedTusUploadInterruption(err)) {
    log.info("tus upload interrupted; retrying via worker loop", {{"reason", summarizeTusError(err)}});
  } else {
    log.warn("failed to proceed with tus upload", {{"err", err}});
  }
  stream.SendError(err);
}

}  // namespace

std::shared_ptr<async::Result<std::string>> startUploadRun(const base::Context& ctx,
                                                           std::shared_ptr<detail::TusCore> core,
                                                           base::SeekableReader& input, TusUpload upload,
                                                           int64_t size) {
  auto run = std::make_shared<UploadRun>(ctx, std::move(core), input, std::move(upload), size);
  UploadRun* raw = run.get();
  raw->thread = std::thread([raw] { raw->transferTask(); });
  // The returned pointer shares ownership of the whole run but points at its stream, so dropping
  // the last copy runs ~UploadRun. The thread holds a raw pointer for that reason: a shared one
  // would keep the run alive and the transfer going.
  return std::shared_ptr<async::Result<std::string>>(std::move(run), &raw->stream);
}

}  // namespace storage
