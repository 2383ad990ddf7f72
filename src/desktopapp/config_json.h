// The JSON form of the settings record, as "config.json" holds it and the
// page reads and sends it.
//
// Keys are written in the record's order. Texts, integers, durations (whole
// nanoseconds) and lists marked "omitted when empty" are left out when they
// hold their zero value; rate limits, times and most flags are always
// written, the zero time as "0001-01-01T00:00:00Z". Reading goes over a
// record that already holds values: unknown keys are ignored, a missing or
// null key keeps the value, and a key of the wrong JSON type fails the whole
// read.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json_members.h"
#include "desktopapp/config.h"

namespace desktopapp {

void to_json(nlohmann::ordered_json& json, const Config& config);
void from_json(const base::Json& json, Config& config);

// The file's text: indented by two spaces, no final line feed.
std::string encodeConfigFile(const Config& config);

// Reads `bytes` over `config`. On failure `config` is left untouched: a
// record is read whole or not at all. The error never quotes the file, since
// the file holds sync tokens.
[[nodiscard]] base::Status decodeConfigOver(std::string_view bytes, Config& config);

}  // namespace desktopapp
