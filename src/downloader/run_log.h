// How yt-dlp runs show in the log: their arguments and their failures.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/log/logger.h"

namespace downloader {

// The arguments joined with single spaces, each one that holds anything but
// ASCII letters, digits, "_" and "-" in single quotes.
std::string displayArgs(const std::vector<std::string>& args);

// A short label for a failure we see often, or nothing.
std::optional<std::string_view> classifyYTDLPErrorForLog(const base::Error& err);

// Elapsed seconds with two decimals, as "duration_sec" carries them.
std::string durationSeconds(base::Duration elapsed);

// "<base message>: <label>" at warn level with the duration, the error and
// yt-dlp's standard error.
void logYTDLPCommandFailure(const base::log::Logger& logger, std::string_view baseMessage,
                            const std::optional<base::Error>& err, base::Duration elapsed,
                            std::string_view standardError);

}  // namespace downloader
