// The hand-off file through which a second instance, started by the system
// for a link while the program already runs, passes the link on:
// "deep_link_events.jsonl" in the application folder, one
// {"url", "createdAt"} object a line.
//
// Writers append whole lines under an exclusive lock; the drain takes the
// file over by renaming it, then waits for the lock of the renamed file, so
// a writer that opened it before the rename finishes its line first and one
// that comes after finds the name gone and writes a new file. Every line is
// therefore read by exactly one drain.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace desktopapp {

inline constexpr std::string_view kDeepLinkEventsFileName = "deep_link_events.jsonl";
// Longer lines are no link of ours; they are skipped.
inline constexpr size_t kMaxDeepLinkEventLine = 32 * 1024;

[[nodiscard]] base::Result<std::filesystem::path> deepLinkEventsPath();

// Checks and canonicalises the link, then appends it (file 0600).
[[nodiscard]] base::Status EnqueueDeepLinkEvent(std::string_view rawLink);

// Takes over and empties the hand-off file: the canonical links in the
// order written. Lines that are not a valid link of ours are dropped with a
// warning that shows no token. No file is no links.
[[nodiscard]] base::Result<std::vector<std::string>> drainDeepLinkEvents();

}  // namespace desktopapp
