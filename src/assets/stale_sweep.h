// Removing the copies that earlier runs left in our folder: a run that
// crashed never deleted its own.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"

namespace assets {

struct SweptFile {
  std::string path;
  // The removal's failure; none when the file is gone.
  std::optional<base::Error> err;
};

// For each shell-style pattern in order, removes the regular files of
// `folder` (not of its sub-folders) whose names match and that were last
// modified `maxAge` or longer before `now`, except the paths in `spare`. A
// folder that cannot be listed and files whose status cannot be read are
// passed over.
std::vector<SweptFile> sweepStaleFiles(const std::filesystem::path& folder,
                                       std::span<const std::string_view> patterns, base::Duration maxAge,
                                       base::TimePoint now, std::span<const std::string> spare = {});

}  // namespace assets
