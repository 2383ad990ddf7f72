// What applying a channel's sync tabs to its known videos did.
#pragma once

#include <cstdint>

namespace library {

struct SyncTabsOutcome {
  int64_t cancelled = 0;  // running work on videos no longer wanted
  int64_t skipped = 0;
  int64_t requeued = 0;

  bool changedAnything() const { return cancelled > 0 || skipped > 0 || requeued > 0; }
};

}  // namespace library
