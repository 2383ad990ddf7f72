// A private folder of the fuzz process for targets that read or write
// files: made once under the system's temporary folder, emptied before each
// input, removed when the process ends.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace fuzz {

// The folder, emptied of whatever the previous input left.
const std::filesystem::path& freshScratchFolder();

// Writes `bytes` to a new file at `path`.
void writeFile(const std::filesystem::path& path, std::string_view bytes);

// Every path below `folder`, links not followed.
std::vector<std::filesystem::path> listTree(const std::filesystem::path& folder);

}  // namespace fuzz
