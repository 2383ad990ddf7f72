// Finding the program in an unpacked archive.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"
#include "zentriupdate/asset_kind.h"

namespace zentriupdate {

// The first regular file named exactly `name` in a depth-first walk of
// `folder` that takes the entries of each folder in byte order of their
// names, entering a subfolder at its place in that order. None gives "no
// executable found in archive"; an error of the walk is returned as it is.
[[nodiscard]] base::Result<std::filesystem::path> findExecutable(
    const std::filesystem::path& folder, std::string_view name = kProgramExecutableName);

}  // namespace zentriupdate
