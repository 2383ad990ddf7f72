/*
 * Turns the command line into a filled argument struct or an exit code. The CLI11 parser writes
 * straight into the struct's fields and signals help and bad input by throwing; the handlers here
 * turn those exceptions into text on the right stream and a code of 0 or 1.
 */
#include "zentriupdate/installer_args.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <vector>

#include "base/strings.h"

namespace zentriupdate {

namespace {

std::string programName(std::span<const char* const> argv) {
  if (argv.empty() || argv[0] == nullptr) return "zentriupdate";
  // "/opt/app/zentriupdate" gives "zentriupdate". A path ending in a slash has an empty file name,
  // hence the second fallback.
  std::string name = std::filesystem::path(argv[0]).filename().string();
  return name.empty() ? "zentriupdate" : name;
}

// "<name>: error: <message>", further lines indented under the message.
std::string errorLine(const std::string& name, std::string_view message) {
  // For the name "zentriupdate" the prefix is 21 characters wide, so later lines start with 21
  // spaces.
  std::string prefix = name + ": error: ";
  std::vector<std::string> lines = base::split(base::trimSpace(message), "\n");
  std::string out = prefix + lines.front() + "\n";
  for (size_t i = 1; i < lines.size(); ++i) out += std::string(prefix.size(), ' ') + lines[i] + "\n";
  return out;
}

// Binds the options to the fields of `args` by reference, so `args` must outlive the parse. An
// option left out keeps the struct's default, such as 0 for --wait-pid.
void describe(CLI::App& app, InstallerArgs& args) {
  app.set_help_flag("-h,--help", "Show context-sensitive help.");
  app.add_option("asset", args.AssetPath, "Path to the asset file (zip, tar.gz, or executable)")->required();
  app.add_option("target", args.TargetPath, "Path where the asset should be extracted/installed")->required();
  app.add_option("--wait-pid", args.WaitPID, "Wait for this PID to exit before replacing");
  app.add_option("--log-file", args.LogFile, "Optional path to append updater logs");
  app.add_flag("--restart-only", args.RestartOnly,
               "Skip replacement and only relaunch the target after waiting for the PID to exit");
  app.add_flag("--debug", args.Debug, "Enable verbose logging");
}

}  // namespace

std::variant<InstallerArgs, int> parseInstallerArgs(std::span<const char* const> argv, base::log::Writer& out,
                                                    base::log::Writer& err) {
  std::string name = programName(argv);
  try {
    InstallerArgs args;
    CLI::App app("Replaces the desktop program with a downloaded release and starts it again.", name);
    describe(app, args);
    // CallForHelp derives from ParseError and has to be caught first; in the other order "--help"
    // would end as an error with code 1.
    try {
      app.parse(static_cast<int>(argv.size()), argv.data());
      return args;
    } catch (const CLI::CallForHelp&) {
      (void)out.write(app.help());
      return 0;
    } catch (const CLI::ParseError& e) {
      (void)err.write(errorLine(name, e.what()));
      return 1;
    }
  } catch (const std::exception& e) {
    (void)err.write(errorLine(name, e.what()));
    return 1;
  }
}

}  // namespace zentriupdate
