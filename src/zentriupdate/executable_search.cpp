/*
 * Walks a folder tree depth first for a regular file of a given name. The recursive helper keeps
 * "nothing here" (an empty optional) apart from "could not look" (an error), and the public
 * function turns the empty answer into an error of its own.
 */
#include "zentriupdate/executable_search.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

namespace zentriupdate {

namespace fs = std::filesystem;

namespace {

base::Result<std::optional<fs::path>> search(const fs::path& folder, std::string_view name) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  // The error code is tested before the iterator is compared or read, so a failed open or
  // increment ends the loop and is reported below.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  if (ec) return base::fail(base::Error("read folder " + folder.string() + ": " + ec.message()));
  // Directory iteration has no fixed order; sorting makes the choice among several matches
  // repeatable.
  std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
    return a.path().filename().native() < b.path().filename().native();
  });
  for (const fs::directory_entry& entry : entries) {
    // Looks at the entry itself, so a symlink is neither followed nor returned, even when its name
    // matches.
    fs::file_status status = entry.symlink_status(ec);
    if (ec) return base::fail(base::Error("stat " + entry.path().string() + ": " + ec.message()));
    if (fs::is_directory(status)) {
      auto found = search(entry.path(), name);
      // An error or a match ends the walk; an empty result moves on to the next sibling.
      if (!found || *found) return found;
    } else if (fs::is_regular_file(status) && entry.path().filename().native() == name) {
      return std::optional<fs::path>(entry.path());
    }
  }
  return std::optional<fs::path>();
}

}  // namespace

base::Result<fs::path> findExecutable(const fs::path& folder, std::string_view name) {
  auto found = search(folder, name);
  if (!found) return base::fail(found.error());
  if (!*found) return base::fail("no executable found in archive");
  return std::move(**found);
}

}  // namespace zentriupdate
