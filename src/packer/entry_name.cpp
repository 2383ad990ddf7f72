/*
 * Refuses entry names that are not a single plain path element. The zip and tar checks turn away
 * directories first, each naming its own form in the message, and hand the rest to the shared
 * check, which tests for separators, a drive prefix and the special names in that order.
 */
#include "packer/entry_name.h"

#include <fmt/format.h>

#include <cctype>

namespace packer {
namespace {

bool hasDriveLetter(std::string_view name) {
  // The cast is needed because isalpha is undefined for negative values, which a non-ASCII char
  // can have.
  return name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
}

base::Status directoryEntry(std::string_view form, std::string_view name) {
  return base::fail(
      fmt::format("{} contains directory entry {:?}: package should not contain directories", form, name));
}

}  // namespace

base::Status validatePlainName(std::string_view name) {
  if (name.find_first_of("/\\") != std::string_view::npos) {
    return base::fail(
        fmt::format("file {:?} contains path separator: package should not contain directories", name));
  }
  // Without separators, the only way a name holds more than one path
  // element is a drive prefix ("C:x", "C:"), as Windows reads names.
  if (hasDriveLetter(name)) {
    return base::fail(
        fmt::format("file {:?} contains path components: package should not contain directories", name));
  }
  // These names hold no separator or drive prefix, so they pass the tests above.
  if (name.empty() || name == "." || name == "..") {
    return base::fail(fmt::format("invalid file name: {:?}", name));
  }
  return base::ok();
}

base::Status validateIncomingFile(std::string_view name, bool isDirectory) {
  if (isDirectory || name.ends_with('/')) return directoryEntry("zip", name);
  return validatePlainName(name);
}

base::Status validateIncomingTarFile(std::string_view name, bool isDirectory) {
  if (isDirectory || name.ends_with('/')) return directoryEntry("tar", name);
  return validatePlainName(name);
}

}  // namespace packer
