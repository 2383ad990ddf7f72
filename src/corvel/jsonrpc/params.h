// Named parameters of daemon calls, built explicitly per record. The object
// keeps its keys in ascending order, as the request form wants them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_members.h"

namespace corvel::jsonrpc {

using Params = base::Json;

// Always sent.
template <typename T>
void put(Params& params, std::string_view key, const T& value) {
  params[std::string(key)] = value;
}

// Left out when empty.
void putIfNotEmpty(Params& params, std::string_view key, const std::string& value);
template <typename T>
void putIfNotEmpty(Params& params, std::string_view key, const std::vector<T>& values) {
  if (!values.empty()) params[std::string(key)] = values;
}

// Left out when absent; a present value is sent even when false, 0 or "".
template <typename T>
void putIfPresent(Params& params, std::string_view key, const std::optional<T>& value) {
  if (value) params[std::string(key)] = *value;
}

// Sent as null when absent.
template <typename T>
void putOrNull(Params& params, std::string_view key, const std::optional<T>& value) {
  if (value) {
    params[std::string(key)] = *value;
  } else {
    params[std::string(key)] = nullptr;
  }
}

// An amount as the daemon takes bids: text with six decimals.
std::string bidText(double amount);

// The parameters as the call's trace line shows them: "key=value" sorted
// and joined by spaces, absent values left out. Values of parameters whose
// names hold "seed", "key", "password" or "token" are masked.
std::string debugParams(const Params& params);

}  // namespace corvel::jsonrpc
