// Starting the desktop program again, detached from the installer.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/log/logger.h"

namespace zentriupdate {

// Starts `executable` with `args` in a session of its own, in the
// executable's folder, its standard streams on the null device and
// through no shell; it is not waited for. Returns its process id once it
// runs the program: "failed to start application: ..." otherwise.
[[nodiscard]] base::Result<pid_t> StartApp(const std::filesystem::path& executable,
                                           const std::vector<std::string>& args,
                                           const base::log::Logger& log);

// StartApp of the absolute form of `path`, without arguments.
[[nodiscard]] base::Status launchUpdatedApp(const std::filesystem::path& path, const base::log::Logger& log);

}  // namespace zentriupdate
