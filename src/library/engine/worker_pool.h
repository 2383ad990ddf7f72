// The inputs of the engine's loops: the worker pools that take videos one
// at a time through a stage, and the periodic job of the channel poll.
//
// Every loop reports on an error queue of its own that the desktop core
// drains until it is closed; the queue's last values are the loop's
// ErrShuttingDown (one per worker for a pool).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "base/chan.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/log/logger.h"
#include "library/db/queries/models.h"
#include "library/slots/metadata_rate_limiter.h"
#include "library/slots/slot_limiter.h"

namespace library {

using ErrorQueue = base::Chan<base::Error>;
using ErrorQueuePtr = std::shared_ptr<ErrorQueue>;

// Takes the next eligible video into the stage's working status in one
// atomic update; db::ErrNoRows when none is eligible.
using VideoPick = std::function<base::Result<queries::Video>()>;
// Runs a stage on a picked video; the logger carries the worker's and the
// video's attributes.
using VideoProcess = std::function<base::Status(const queries::Video&, const base::log::Logger&)>;
// The slot limiter to take the next slot from, read anew for every video.
using LimiterGetter = std::function<std::shared_ptr<SlotLimiter>()>;
// Settles an upload that outlived its time-out when the upload service
// received it after all; true when it did.
using TimedOutUploadCheck =
    std::function<base::Result<bool>(const queries::Video&, const base::log::Logger&)>;

// A download or upload pool, as spawnWorkers starts it.
struct StagePool {
  int workers = 0;
  VideoPick pick;
  VideoProcess process;
  int64_t successStatus = 0;  // written by the pool after a success; 0 for none
  int64_t failureStatus = 0;  // written by the pool after a failure; 0 for none
  LimiterGetter limiter;
  TimedOutUploadCheck timedOutUpload;  // the upload pool's; may be empty
};

// The periodic job of the channel poll.
struct batchProcessor {
  std::string name;
  base::Duration interval{};
  std::function<base::Status(const base::Context&, ErrorQueue&)> processFn;
  std::function<bool()> pauseChk;              // true while paused; may be empty
  base::Chan<std::monostate>* wake = nullptr;  // a value starts a run at once; may be absent
};

}  // namespace library
