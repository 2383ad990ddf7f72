// Small files that must survive a crash or a power cut whole: settings and
// their backup copies. Written owner-only, since they hold sync tokens.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace platform {

// The whole file. A missing file fails with an error carrying
// base::Errno{ENOENT}.
[[nodiscard]] base::Result<std::string> readWholeFile(const std::filesystem::path& path);

// Creates or truncates `path` with mode 0600 (an existing file is narrowed
// to it), writes `bytes` and flushes them to the disk before returning.
[[nodiscard]] base::Status writeFileDurably(const std::filesystem::path& path, std::string_view bytes);

// Flushes a folder's entries, so that a rename inside it is on the disk.
[[nodiscard]] base::Status syncFolder(const std::filesystem::path& folder);

// True when the error of a file operation says the file does not exist.
bool isNotFound(const base::Error& err);

}  // namespace platform
