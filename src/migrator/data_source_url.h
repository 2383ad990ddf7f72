// The database address read as a URL, for checking it and for the copy of
// it that may be logged.
//
// A file path parses as a URL without a scheme ("/home/u/db.sqlite?...");
// a Windows path as one whose scheme is the drive letter. The copy for the
// log writes the scheme in lower case and shows "******" in place of a
// password in the user information.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace migrator {

// Fails for a text that is not a URL: control characters, a missing
// scheme before ":", a colon in a first path segment without a scheme, or
// a bad "%" escape before the query.
[[nodiscard]] base::Result<std::string> redactedDataSource(std::string_view dataSource);

}  // namespace migrator
