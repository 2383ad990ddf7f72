// Names that come from outside and become file names of ours.
#pragma once

#include <string_view>

namespace platform {

// A name that can only ever mean a file in the folder it is put in:
// non-empty, not "." or "..", without "/", "\" or NUL.
bool isPlainFileName(std::string_view name);

}  // namespace platform
