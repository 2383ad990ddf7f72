// Checksum lists published beside release assets, in the form the common
// sha256sum tool writes: one "<hex digest> <file name>" line per file, the
// name optionally marked "*" for binary mode.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"

namespace releasefeed {

// File name to digest, lower-cased as written (its form is not checked: a
// malformed digest simply never equals a computed one).
using ChecksumList = std::map<std::string, std::string, std::less<>>;

struct ChecksumListFormat {
  // Which field of a line names the file; fields after it are ignored.
  enum class NameField { second, last };
  NameField nameField = NameField::second;
  // A longer line ends the reading with an error.
  size_t maxLineBytes = size_t{64} << 10;
};

// Lines end at a line feed (a carriage return before it is dropped). Blank
// lines, comments ("#") and lines of one field are skipped; a later line for
// a name replaces an earlier one. Only an overlong line is an error:
// "checksum list line longer than 64 KiB".
[[nodiscard]] base::Result<ChecksumList> parseChecksumList(std::string_view list,
                                                           ChecksumListFormat format = {});

}  // namespace releasefeed
