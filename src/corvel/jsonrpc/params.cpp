/*
 * Holds the non-template parameter helpers: skipping empty text, formatting bids and rendering a
 * call's parameters for tracing with secret values masked.
 */
#include "corvel/jsonrpc/params.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/strings.h"

namespace corvel::jsonrpc {

namespace {

constexpr std::string_view kMasked = "****";

bool isSecretName(std::string_view key) {
  std::string lower = base::toLowerAscii(key);
  for (std::string_view secret : {"seed", "key", "password", "token"}) {
    // A substring match on the lowercased name, so "new_signing_key" is masked too, as is any
    // longer name that merely contains one of these words.
    if (lower.find(secret) != std::string::npos) return true;
  }
  return false;
}

std::string shown(const base::Json& value) {
  if (value.is_string()) return value.get<std::string>();
  // A trace line never fails over text that is not UTF-8.
  return value.dump(-1, ' ', false, base::Json::error_handler_t::replace);
}

}  // namespace

void putIfNotEmpty(Params& params, std::string_view key, const std::string& value) {
  if (!value.empty()) params[std::string(key)] = value;
}

std::string bidText(double amount) { return fmt::format("{:.6f}", amount); }

std::string debugParams(const Params& params) {
  std::vector<std::string> entries;
  for (const auto& [key, value] : params.items()) {
    if (value.is_null()) continue;
    entries.push_back(fmt::format("{}={}", key, isSecretName(key) ? std::string(kMasked) : shown(value)));
  }
  // Sorts whole entries, not keys: "a1=x" comes before "a=x" because '1' orders before '='.
  std::sort(entries.begin(), entries.end());
  return base::join(entries, " ");
}

}  // namespace corvel::jsonrpc
