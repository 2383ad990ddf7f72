/*
 * Carries a run's steps, error and result from its producers to the consumer. A send that meets a
 * closed queue is dropped with a debug record instead of failing the producer, so tasks may still
 * be finishing when the run is closed.
 */
#include "downloader/download_queues.h"

namespace downloader {

DownloadQueues::DownloadQueues(base::log::Logger logger) : logger_(std::move(logger)) {}

void DownloadQueues::close() {
  std::call_once(closeOnce_, [this] {
    progress_.close();
    err_.close();
    result_.close();
  });
}

void DownloadQueues::error(const std::optional<base::Error>& err) {
  if (!err) return;
  if (err_.trySend(*err)) return;
  // A full queue already holds the run's first error, which is the one
  // that counts.
  if (err_.closed()) logger_.debug("dropped error send on closed download channel");
}

void DownloadQueues::sendProgress(const base::Context& ctx, downloader::DownloadProgress step) {
  auto sent = progress_.send(ctx, std::move(step));
  // A send given up because ctx ended leaves no record; only a closed queue is noted.
  if (!sent && base::is(sent.error(), base::ErrChanClosed)) {
    logger_.debug("dropped progress send on closed download channel");
  }
}

void DownloadQueues::sendResult(std::optional<DownloadResult> result) {
  if (!result) return;
  auto sent = result_.send(std::move(*result));
  if (!sent) logger_.debug("dropped result send on closed download channel");
}

}  // namespace downloader
