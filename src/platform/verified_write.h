// Writing an executable we are going to run: never a half-written or
// altered file under its final name.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>

#include "base/error.h"

namespace platform {

enum class Placement {
  NewName,  // the target must not exist yet (EEXIST otherwise)
  Replace,  // an existing target is replaced in one step
};

// Writes `bytes` to a new temporary file beside `target`, flushes it, reads
// it back and checks its size and SHA-256 against `bytes`, gives it `mode`,
// then renames it to `target`. On any failure the temporary file is
// removed and `target` is left as it was.
[[nodiscard]] base::Status writeExecutableVerified(const std::filesystem::path& target,
                                                   std::span<const std::uint8_t> bytes, mode_t mode,
                                                   Placement placement);

}  // namespace platform
