// Where an archive entry may be written: inside the extraction folder and
// nowhere else, whatever its name says.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace zentriupdate {

// The path inside `folder` that the entry `name` stands for. Both "/" and
// "\" separate its parts; "." parts are dropped and ".." parts go up. A
// name that is absolute, climbs out of the folder or resolves to the folder
// itself is refused with "invalid file path: <where it would land>".
[[nodiscard]] base::Result<std::filesystem::path> confinedEntryPath(const std::filesystem::path& folder,
                                                                    std::string_view name);

// The same for the target of a link entry at `linkName`: a symbolic link's
// target is taken from the link's own folder, a hard link's from the top of
// the archive.
enum class LinkKind { symbolic, hard };
[[nodiscard]] base::Status checkLinkTarget(const std::filesystem::path& folder, std::string_view linkName,
                                           std::string_view target, LinkKind kind);

}  // namespace zentriupdate
