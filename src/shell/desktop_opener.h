// Hands an address to the desktop's default handler through xdg-open,
// started on its own so that we never wait for the browser or file manager.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace shell {

// Only http, https and file addresses are handed on: another scheme could
// start any program the desktop has registered for it.
[[nodiscard]] base::Status openWithDesktop(std::string_view address);

// The first executable of that name in the folders of $PATH.
[[nodiscard]] base::Result<std::filesystem::path> findInPath(std::string_view name);

}  // namespace shell
