/*
 * Checks only the fields that the chosen mode uses; those of the other mode pass through
 * unchecked.
 */
#include "library/slots/concurrency_settings.h"

namespace library {

base::Result<ConcurrencySettings> validateConcurrencySettings(ConcurrencySettings settings) {
  if (settings.Mode == kConcurrencyDynamic) {
    // Each pool must keep at least one slot, so a shared total of 1 could not be divided.
    if (settings.MaxTotal < 2) return base::fail(ErrDynamicMaxTotalTooSmall);
    if (settings.ResizeIntervalSec < 1) settings.ResizeIntervalSec = kDefaultResizeIntervalSec;
    return settings;
  }
  if (settings.Mode != kConcurrencySeparate) return base::fail(ErrInvalidConcurrencyMode);
  if (settings.Downloads < 1) return base::fail(ErrDownloadsConcurrencyTooSmall);
  if (settings.Uploads < 1) return base::fail(ErrUploadsConcurrencyTooSmall);
  return settings;
}

}  // namespace library
