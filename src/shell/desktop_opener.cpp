/*
 * Finds a program along PATH and uses that search to start xdg-open with an address whose scheme
 * has been checked.
 */
#include "shell/desktop_opener.h"

#include <unistd.h>

#include <cstdlib>

#include "base/proc/detached.h"
#include "base/strings.h"

namespace shell {

base::Result<std::filesystem::path> findInPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  for (const std::string& dir : base::split(path ? path : "", ":")) {
    // An empty entry traditionally means the current folder; skipping it keeps programs there from
    // being picked up.
    if (dir.empty()) continue;
    std::filesystem::path candidate = std::filesystem::path(dir) / name;
    std::error_code ec;
    // With the error code, an unreadable or missing folder just counts as no match and the search
    // goes on.
    if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return base::fail(std::string(name) + " not found along PATH");
}

base::Status openWithDesktop(std::string_view address) {
  std::string lower = base::toLowerAscii(address);
  if (!lower.starts_with("http://") && !lower.starts_with("https://") && !lower.starts_with("file://")) {
    return base::fail("cannot open " + std::string(address) +
                      ": only http, https and file addresses are opened");
  }
  auto opener = findInPath("xdg-open");
  if (!opener) return base::fail(opener.error());
  proc::Options options;
  options.program = *opener;
  options.args = {std::string(address)};
  auto started = proc::startDetached(std::move(options));
  if (!started) return base::fail(base::wrap(started.error(), "start xdg-open"));
  return base::ok();
}

}  // namespace shell
