// How a log record becomes a crash report: its level, its message or the
// error it carries, and every attribute as an extra value.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "base/log/record.h"
#include "base/log/value.h"
#include "desktopapp/crash_event.h"

namespace desktopapp {

// The report of a warning or error record, or nothing below warning. The
// handler's bound attributes come first, then the record's; every one is
// named after the handler's groups ("job.id"), "attr" standing in for an
// empty key. The first "err" or "error" attribute holding an error, or a
// text other than "" and "<nil>", is the record's error: an error record
// with one is reported as that exception, anything else as a message.
std::optional<CrashEvent> crashEventFromRecord(const base::log::Record& record,
                                               std::span<const base::log::Attr> bound,
                                               std::span<const std::string> groups);

// An attribute value as an extra: numbers and flags stay numbers and flags,
// durations "1m30s", times RFC 3339 with their fraction and offset, errors
// their text, lists arrays.
nlohmann::ordered_json crashExtraValue(const base::log::Value& value);

}  // namespace desktopapp
