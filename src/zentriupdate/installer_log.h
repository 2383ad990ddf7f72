// The update installer's logger: one JSON object per line, to a file opened
// for appending (the desktop program's own log file, shared with its text
// lines), to standard output, or to both, at a minimum level.
//
//   auto log = InitLogging({WithMinLevel(level), WithStdoutLog(), WithFileLog(path)});
//   ...
//   (void)log->close();
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/log/level.h"
#include "base/log/logger.h"
#include "base/log/writer.h"

namespace zentriupdate {

struct LogConfig {
  base::log::Level minLevel = base::log::Level::info;
  bool logToStdout = false;
  std::filesystem::path logFilePath{};
  // Where "standard output" goes; the process's own when null.
  std::shared_ptr<base::log::Writer> standardOutput{};
};

// Edits the configuration; applied in the order given, the first failure
// ends InitLogging with its error.
using LogOption = std::function<base::Status(LogConfig&)>;

LogOption WithMinLevel(base::log::Level level);
LogOption WithStdoutLog(std::shared_ptr<base::log::Writer> standardOutput = {});
LogOption WithFileLog(std::filesystem::path path);

struct InstallerLog {
  base::log::Logger logger;
  // Closes the log file; the errors of everything it closed, joined.
  std::function<base::Status()> close;
};

// The file (opened for appending, created 0644; its folder must exist)
// comes first, then standard output; each applies the minimum level. With
// neither the logger writes nothing. The file's opening error is returned
// as it is.
[[nodiscard]] base::Result<InstallerLog> InitLogging(const std::vector<LogOption>& options);

}  // namespace zentriupdate
