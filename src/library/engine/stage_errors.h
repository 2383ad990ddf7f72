// How the stages report a failure together with the failed write that was
// to record it: both stay reachable, so neither is lost.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "library/engine/errors.h"

namespace library {

// `err` alone when `write` succeeded, else both joined.
inline base::Error joinWriteFailure(const base::Error& err, const base::Status& write) {
  if (write) return err;
  return base::join({err, write.error()});
}

// Nothing when `write` succeeded, else its failure joined to `err`: the
// stage handled `err` by recording it.
inline base::Status recorded(const base::Error& err, const base::Status& write) {
  if (write) return base::ok();
  return base::fail(base::join({err, write.error()}));
}

// "rejected by video filters: <verdict>", matching ErrRejectedByFilters.
inline base::Error filterRejection(std::string_view verdict) {
  return base::Error(ErrRejectedByFilters.text() + ": " + std::string(verdict), {ErrRejectedByFilters});
}

// "pipeline errored <cause>".
inline base::Error pipelineErrored(const base::Error& cause) {
  return base::Error("pipeline errored " + cause.text(), {cause});
}

}  // namespace library
