/*
 * Builds the handler chain from the writer outwards and installs it before touching the settings,
 * so what loading them sends to the default logger already passes through the new chain.
 */
#include "desktopapp/configure_logging.h"

#include "base/log/default_logger.h"
#include "base/log/file_writer.h"
#include "base/log/text_handler.h"
#include "desktopapp/config_file.h"
#include "desktopapp/crash_report_handler.h"

namespace desktopapp {

void ConfigureLogging(std::shared_ptr<base::log::Writer> writer, base::log::Level minLevel,
                      std::string_view version, CrashReporting& reporting) {
  if (!writer) writer = base::log::FileWriter::standardOutput();
  auto text = std::make_shared<base::log::TextHandler>(std::move(writer), minLevel);
  base::log::setDefaultLogger(
      base::log::Logger(std::make_shared<CrashReportHandler>(std::move(text), reporting)));

  auto settings = LoadConfigReadOnly();
  if (!settings) {
    // Reporting is configured on this path too: switched off, with no host id.
    reporting.configure(false, "", version);
    return;
  }
  reporting.configure(settings->SentryReporting, settings->HostID, version);
}

}  // namespace desktopapp
