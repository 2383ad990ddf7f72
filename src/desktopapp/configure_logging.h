// Setting up the process logger of the desktop program: text lines with the
// source file's base name, warnings and errors also to crash reporting, and
// the user's crash-reporting switch read from the settings.
#pragma once

#include <memory>
#include <string_view>

#include "base/log/level.h"
#include "base/log/writer.h"
#include "desktopapp/crash_reporting.h"

namespace desktopapp {

// Installs the process logger writing to `writer` (standard output when
// null) from `minLevel` up, and applies the switch and host id of the
// settings as they are on disk (nothing is written: this runs before the
// program knows it is the only instance). Unreadable settings leave
// reporting off.
void ConfigureLogging(std::shared_ptr<base::log::Writer> writer, base::log::Level minLevel,
                      std::string_view version, CrashReporting& reporting = processCrashReporting());

}  // namespace desktopapp
