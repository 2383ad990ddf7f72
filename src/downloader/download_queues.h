// The queues of one running download or streaming run: progress steps, then
// either one error or one result. Producers hold these; consumers reach them
// through DownloadChannels.
#pragma once

#include <mutex>
#include <optional>

#include "base/chan.h"
#include "base/context.h"
#include "base/error.h"
#include "base/log/logger.h"
#include "downloader/download_progress.h"
#include "downloader/download_result.h"

namespace downloader {

inline constexpr size_t kProgressQueueCapacity = 1000;

class DownloadQueues {
 public:
  explicit DownloadQueues(base::log::Logger logger);
  DownloadQueues(const DownloadQueues&) = delete;
  DownloadQueues& operator=(const DownloadQueues&) = delete;

  base::Chan<DownloadResult>& result() { return result_; }
  base::Chan<downloader::DownloadProgress>& progress() { return progress_; }
  base::Chan<base::Error>& err() { return err_; }

  // Closes the progress, error and result queues, in this order, once.
  void close();

  // Offers the error without waiting: the first error stays, later ones
  // are dropped. Nothing for an absent error.
  void error(const std::optional<base::Error>& err);

  // Waits for room (the consumer must keep reading) or for `ctx` to end.
  void sendProgress(const base::Context& ctx, downloader::DownloadProgress step);

  // Nothing for an absent result.
  void sendResult(std::optional<DownloadResult> result);

 private:
  base::log::Logger logger_;
  base::Chan<DownloadResult> result_{1};
  base::Chan<downloader::DownloadProgress> progress_{kProgressQueueCapacity};
  base::Chan<base::Error> err_{1};
  std::once_flag closeOnce_;
};

}  // namespace downloader
