// The one error form of the ledger library. Every failure its packages
// report is an error of this form: the wrapped error, the call stack where
// the failure was first seen, and an optional prefix. Its text is the
// wrapped error's text behind the prefix and ": ".
//
// Wrapping an error that already has this form returns it unchanged, so the
// recorded stack stays the one of the first failure.
#pragma once

#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace corvel::errors {

// What the form keeps beside the wrapped error (its only cause).
struct Trace {
  std::string prefix;  // empty without one; an earlier prefix stays behind a later one
  std::shared_ptr<const std::vector<void*>> frames;
};

// `err` in the shared form, with the caller's stack (skipping `skip` more
// frames) unless it already has the form.
[[nodiscard]] base::Error Wrap(const base::Error& err, int skip = 0);
[[nodiscard]] base::Status Wrap(const base::Status& status, int skip = 0);

[[nodiscard]] base::Error Err(const base::Error& err);
[[nodiscard]] base::Status Err(const base::Status& status);

// A new failure with this text, formatted with `args`.
template <typename... Args>
[[nodiscard]] base::Error Err(fmt::format_string<Args...> format, Args&&... args) {
  return Wrap(base::Error(fmt::format(format, std::forward<Args>(args)...)), 1);
}

// "prefix: " in front of `err`'s text; `err` stays reachable.
[[nodiscard]] base::Error Prefix(std::string_view prefix, const base::Error& err);
[[nodiscard]] base::Status Prefix(std::string_view prefix, const base::Status& status);

// True when `err` itself (not a cause) has the shared form.
bool hasForm(const base::Error& err);

// The trace of the first error in the chain that has the form, or nullptr.
const Trace* traceOf(const base::Error& err);

// The text followed by the recorded stack, one frame a line, for diagnostics.
std::string detailed(const base::Error& err);

}  // namespace corvel::errors
