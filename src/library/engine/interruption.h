// Telling an interrupted piece of work from a failed one. Interruptions are
// recognised by identity (a stop signal's cancellation or deadline, through
// any wrapping) and also by their text, because causes that come back from
// child processes and remote services arrive only as text.
#pragma once

#include <optional>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace library {

// The text, trimmed and in lower case, speaks of an exceeded deadline.
bool isDeadlineExceededText(std::string_view text);

// A deadline by identity or by text.
bool isDeadlineExceededInterruption(const std::optional<base::Error>& err);

// A cancellation, a deadline, an upload the service already receives, or a
// text that speaks of a cancelled context.
bool isTransientWorkInterruption(const std::optional<base::Error>& err);

// A download cut off by the cancellation (not the deadline) of `ctx`, which
// yt-dlp then reports as missing stream files.
bool isInterruptedDownloadArtifact(const std::optional<base::Context>& ctx,
                                   const std::optional<base::Error>& err);

}  // namespace library
