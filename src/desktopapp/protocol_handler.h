// Registering the "zentri" URL scheme for the current user, so that a link
// clicked in the browser starts this program with the link: a desktop entry
// in "$XDG_DATA_HOME/applications" whose Exec names this executable, made
// the default handler of "x-scheme-handler/zentri" in mimeapps.list.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"

namespace desktopapp {

struct ProtocolHandlerOptions {
  // The program the links open; empty: this process's executable.
  std::filesystem::path executable{};
  // The xdg-mime program that sets the default the way the desktop in use
  // keeps it; unset: found on PATH; an empty path: not used, mimeapps.list
  // is edited directly.
  std::optional<std::filesystem::path> xdgMime{};
};

// The desktop entry's text for `executable`.
[[nodiscard]] base::Result<std::string> protocolHandlerDesktopEntry(const std::filesystem::path& executable);

// Registers the scheme unless the entry already names this executable and
// is the default; then nothing is written. Failures are logged as warnings
// and leave the registration as far as it got; the next call tries again.
void ensureDeepLinkProtocolHandler(const ProtocolHandlerOptions& options = {});

}  // namespace desktopapp
