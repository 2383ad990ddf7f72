/*
 * Creates the queues and the task group that copies of a run's handle share, and lets a result
 * queue closed without a value read as an empty result.
 */
#include "downloader/download_channels.h"

namespace downloader {

DownloadChannels::DownloadChannels(const base::Context& parent, base::log::Logger logger)
    : queues_(std::make_shared<DownloadQueues>(std::move(logger))),
      tasks_(std::make_shared<TaskGroup>(parent)) {}

DownloadResult DownloadChannels::Result() const {
  return queues_->result().recv().value_or(DownloadResult{});
}

}  // namespace downloader
