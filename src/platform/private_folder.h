// The folder our carried copies live in: ours alone, so nobody else can
// plant a file we would run, read what we wrote, or have us delete theirs.
#pragma once

#include <filesystem>

#include "base/error.h"

namespace platform {

// Creates `folder` with mode 0700 unless it exists (its parent must). An
// existing entry must be a real folder (no symbolic link) owned by us; one
// that others may enter is narrowed to 0700.
[[nodiscard]] base::Status ensurePrivateFolder(const std::filesystem::path& folder);

}  // namespace platform
