/*
 * Serves files from a sorted map keyed by full path; a folder exists only as a prefix of such
 * keys, so listing scans every key while reading is one exact lookup.
 */
#include "migrator/file_set.h"

#include <fmt/format.h>

namespace migrator {

base::Result<std::vector<std::string>> MemoryFileSet::list(std::string_view folder) const {
  std::string prefix = std::string(folder) + "/";
  std::vector<std::string> names;
  bool found = false;
  for (const auto& [path, content] : files_) {
    if (!path.starts_with(prefix)) continue;
    found = true;
    std::string_view name = std::string_view(path).substr(prefix.size());
    // A name still holding a slash lies in a subfolder; it proves that the folder exists but is
    // not listed.
    if (name.find('/') == std::string_view::npos) names.emplace_back(name);
  }
  if (!found) return base::fail(fmt::format("open {}: file does not exist", folder));
  return names;
}

base::Result<std::string> MemoryFileSet::read(std::string_view path) const {
  auto found = files_.find(std::string(path));
  if (found == files_.end()) return base::fail(fmt::format("open {}: file does not exist", path));
  return found->second;
}

}  // namespace migrator
