/*
 * Builds a logger from a list of option functions. Each option edits one shared configuration,
 * from which InitLogging makes a JSON handler per wanted output and joins them in a fan-out
 * handler. The logger is returned with a function that closes the file; that function and the
 * file's handler share ownership of the writer.
 */
#include "zentriupdate/installer_log.h"

#include "base/log/fanout_handler.h"
#include "base/log/file_writer.h"
#include "base/log/json_handler.h"

namespace zentriupdate {

namespace log = base::log;

LogOption WithMinLevel(log::Level level) {
  return [level](LogConfig& config) {
    config.minLevel = level;
    return base::ok();
  };
}

LogOption WithStdoutLog(std::shared_ptr<log::Writer> standardOutput) {
  // The lambda keeps its own reference to the writer and copies from it, so the option can be
  // applied more than once.
  return [standardOutput = std::move(standardOutput)](LogConfig& config) {
    config.logToStdout = true;
    config.standardOutput = standardOutput;
    return base::ok();
  };
}

LogOption WithFileLog(std::filesystem::path path) {
  return [path = std::move(path)](LogConfig& config) {
    config.logFilePath = path;
    return base::ok();
  };
}

base::Result<InstallerLog> InitLogging(const std::vector<LogOption>& options) {
  LogConfig config;
  // All options edit the same object in turn, so the later of two that set the same field wins.
  for (const LogOption& option : options) {
    if (auto applied = option(config); !applied) return base::fail(applied.error());
  }

  std::vector<log::HandlerPtr> outputs;
  // Stays null when no file is wanted; closing then has nothing to do and succeeds.
  std::shared_ptr<log::FileWriter> file;
  if (!config.logFilePath.empty()) {
    auto opened = log::FileWriter::openAppend(config.logFilePath);
    if (!opened) return base::fail(opened.error());
    file = std::move(*opened);
    outputs.push_back(std::make_shared<log::JsonHandler>(file, config.minLevel));
  }
  if (config.logToStdout) {
    std::shared_ptr<log::Writer> out = config.standardOutput;
    if (!out) out = log::FileWriter::standardOutput();
    outputs.push_back(std::make_shared<log::JsonHandler>(std::move(out), config.minLevel));
  }

  // Captures the pointer by value, so the writer outlives this function. Standard output is left
  // open.
  auto close = [file]() -> base::Status {
    std::vector<base::Error> errors;
    if (file) {
      if (auto closed = file->close(); !closed) errors.push_back(closed.error());
    }
    if (errors.empty()) return base::ok();
    return base::fail(base::join(std::move(errors)));
  };
  return InstallerLog{log::Logger(std::make_shared<log::FanoutHandler>(std::move(outputs))),
                      std::move(close)};
}

}  // namespace zentriupdate
