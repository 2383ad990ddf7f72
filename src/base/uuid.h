// Random identifiers in the UUID version 4 text form (RFC 9562): 36
// lower-case characters, hex digits in groups of 8-4-4-4-12.
#pragma once

#include <string>

#include "base/error.h"

namespace base {

[[nodiscard]] Result<std::string> newUuidV4();

}  // namespace base
