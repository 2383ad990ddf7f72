// The consumer's handle on a running download or streaming run.
//
//   DownloadChannels run = ...;
//   reader thread:  while (auto step = run.DownloadProgress().recv()) show(*step);
//   then:           if (auto err = run.Err().recv()) failed(*err); else done(run.Result());
//
// Progress steps arrive until the progress queue closes; then the error queue
// holds the run's one error, or is closed empty for a success. Copies share
// the queues and the tasks that feed them. When the last copy goes away the
// tasks are cancelled and joined, so walking away from a run stops it.
#pragma once

#include <functional>
#include <memory>

#include "base/context.h"
#include "base/log/logger.h"
#include "downloader/download_queues.h"
#include "downloader/task_group.h"

namespace downloader {

class DownloadChannels {
 public:
  // Fresh queues (capacities 1, 1000 and 1) and a task group whose context
  // is a child of `parent`.
  explicit DownloadChannels(const base::Context& parent, base::log::Logger logger);

  base::Chan<downloader::DownloadProgress>& DownloadProgress() const { return queues_->progress(); }
  base::Chan<base::Error>& Err() const { return queues_->err(); }
  // Waits for the one result; the empty result once the queue is closed and
  // empty.
  DownloadResult Result() const;

  // The producer side, for the tasks of the run.
  const std::shared_ptr<DownloadQueues>& queues() const { return queues_; }
  void close() const { queues_->close(); }
  void error(const std::optional<base::Error>& err) const { queues_->error(err); }

  // Cancelled when the last handle goes away.
  const base::Context& taskContext() const { return tasks_->context(); }
  // Starts a task of this run; see TaskGroup::spawn.
  [[nodiscard]] base::Status spawn(std::function<void(const base::Context&)> task) const {
    return tasks_->spawn(std::move(task));
  }

 private:
  std::shared_ptr<DownloadQueues> queues_;
  // Declared after the queues: the tasks are joined before the queues they
  // use may go.
  std::shared_ptr<TaskGroup> tasks_;
};

}  // namespace downloader
