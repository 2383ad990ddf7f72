/*
 * Owns a temporary folder on disk through one path, where an empty path means nothing is owned.
 * Moving or releasing empties the source, so a folder has at most one object that removes it.
 */
#include "platform/private_temp_dir.h"

#include <errno.h>
#include <stdlib.h>

#include <cassert>
#include <string>
#include <utility>

#include "base/system_error.h"

namespace platform {

namespace fs = std::filesystem;

fs::path systemTempFolder() {
  const char* value = ::getenv("TMPDIR");
  if (value && value[0] == '/') return fs::path(value);
  return fs::path("/tmp");
}

base::Result<PrivateTempDir> PrivateTempDir::create(std::string_view prefix, const fs::path& parent) {
  assert(prefix.find('/') == std::string_view::npos);
  // mkdtemp rewrites the six X's in place, so the pattern must be a writable string.
  std::string pattern = (parent / prefix).native() + "XXXXXX";
  // mkdtemp creates the folder exclusively with mode 0700, whatever the umask
  // would allow.
  if (!::mkdtemp(pattern.data())) {
    return base::fail(base::systemError("create a temporary folder in " + parent.native(), errno));
  }
  return PrivateTempDir(fs::path(pattern));
}

PrivateTempDir::PrivateTempDir(PrivateTempDir&& other) noexcept : path_(std::move(other.path_)) {
  // A moved-from path has an unspecified value; without the clear, this destructor could delete
  // the new owner's folder.
  other.path_.clear();
}

PrivateTempDir& PrivateTempDir::operator=(PrivateTempDir&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

PrivateTempDir::~PrivateTempDir() { remove(); }

fs::path PrivateTempDir::release() { return std::exchange(path_, fs::path()); }

void PrivateTempDir::remove() {
  if (path_.empty()) return;
  // Removal also runs from the destructor, so errors go into a code instead of being thrown.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
  path_.clear();
}

}  // namespace platform
