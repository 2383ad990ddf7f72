// Checks of entry names read from an archive before anything is written:
// a package holds plain files side by side, so any name that could reach
// outside its folder is refused.
#pragma once

#include <string_view>

#include "base/error.h"

namespace packer {

[[nodiscard]] base::Status validateIncomingFile(std::string_view name, bool isDirectory);
[[nodiscard]] base::Status validateIncomingTarFile(std::string_view name, bool isDirectory);

// The checks after the folder test, shared by both forms and by the
// manifest's own entry names.
[[nodiscard]] base::Status validatePlainName(std::string_view name);

}  // namespace packer
