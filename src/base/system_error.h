// Errors of system calls, with texts that do not change with the locale.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// The payload of an error made by systemError: the errno value.
struct Errno {
  int code = 0;
};

// The English description of an errno value with a lower-case first letter
// ("no such file or directory"), the same under every locale.
std::string errnoText(int code);

// "<operation>: <errnoText(code)>", carrying Errno{code} for `as<Errno>`.
Error systemError(std::string_view operation, int code);

}  // namespace base
