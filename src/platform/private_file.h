// Files only their owner can read: settings, the database, logs, locks.
#pragma once

#include <filesystem>

#include "base/error.h"
#include "base/unique_fd.h"

namespace platform {

enum class Creation {
  OpenOrCreate,  // an existing file is opened (and narrowed to 0600)
  Exclusive,     // the file must not exist yet (O_EXCL)
};

// Opens `path` with `flags` (access mode plus O_TRUNC, O_APPEND... as
// wanted), creating it with mode 0600; the descriptor is close-on-exec, so
// no child of ours inherits it. An existing file that others can read is
// narrowed to 0600.
[[nodiscard]] base::Result<base::UniqueFd> openPrivateFile(const std::filesystem::path& path, int flags,
                                                           Creation creation = Creation::OpenOrCreate);

}  // namespace platform
