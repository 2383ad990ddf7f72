/*
 * Confines names by working on their text alone, never looking at the disk. A name is brought to
 * forward slashes, refused when absolute, and resolved part by part on a list that may not go
 * below empty. Entry names and link targets share that resolving and differ in the parts it starts
 * from.
 */
#include "zentriupdate/entry_path.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/strings.h"

namespace zentriupdate {

namespace fs = std::filesystem;

namespace {

std::string withSlashes(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// The parts of a relative name after "." and ".." are resolved; none when
// ".." climbs above the start.
std::optional<std::vector<std::string>> resolve(std::vector<std::string> parts, std::string_view name) {
  for (const std::string& part : base::split(name, "/")) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Refused at once, even if later parts would lead back in: in "a/../../b" the second ".."
      // finds the list empty.
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  return parts;
}

fs::path joined(const fs::path& folder, const std::vector<std::string>& parts) {
  fs::path out = folder;
  for (const std::string& part : parts) out /= part;
  return out;
}

// Used for the message only: folder "/u" with "../x" reports "/x".
base::Error invalid(const fs::path& folder, std::string_view name) {
  fs::path landing = name.starts_with('/') ? fs::path(name) : folder / fs::path(name);
  return base::Error("invalid file path: " + landing.lexically_normal().string());
}

}  // namespace

base::Result<fs::path> confinedEntryPath(const fs::path& folder, std::string_view name) {
  std::string path = withSlashes(name);
  if (path.starts_with('/')) return base::fail(invalid(folder, path));
  std::optional<std::vector<std::string>> parts = resolve({}, path);
  // An empty list means the folder itself, as for "a/.." or ".".
  if (!parts || parts->empty()) return base::fail(invalid(folder, path));
  return joined(folder, *parts);
}

base::Status checkLinkTarget(const fs::path& folder, std::string_view linkName, std::string_view target,
                             LinkKind kind) {
  std::string to = withSlashes(target);
  // An absolute target is refused even when it points into the folder.
  if (to.starts_with('/')) return base::fail(invalid(folder, to));
  std::vector<std::string> start;
  if (kind == LinkKind::symbolic) {
    std::optional<std::vector<std::string>> link = resolve({}, withSlashes(linkName));
    if (!link || link->empty()) return base::fail(invalid(folder, withSlashes(linkName)));
    // Dropping the link's own name leaves its folder: for "bin/app" the start is "bin", so
    // "../lib/x" resolves to "lib/x" and passes, while "../../x" is refused.
    link->pop_back();
    start = std::move(*link);
  }
  std::optional<std::vector<std::string>> parts = resolve(start, to);
  if (!parts || parts->empty()) {
    return base::fail(invalid(folder, (joined(fs::path(), start) / fs::path(to)).string()));
  }
  return base::ok();
}

}  // namespace zentriupdate
