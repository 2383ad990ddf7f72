// The update installer's command line, written by the desktop program:
//
//   install:  zentriupdate <new executable> <running executable> --wait-pid <pid> [--log-file <log>]
//   restart:  zentriupdate <running executable> <running executable> --wait-pid <pid> --restart-only
//             [--log-file <log>]
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "base/log/writer.h"

namespace zentriupdate {

struct InstallerArgs {
  std::string AssetPath{};
  std::string TargetPath{};
  int64_t WaitPID = 0;
  std::string LogFile{};
  bool RestartOnly = false;
  bool Debug = false;
};

// The arguments, or the exit code when the program ends here: 0 after the
// usage was printed for "--help" or "-h" on `out`, 1 after a parse error
// was written to `err` as one line "<program file name>: error: <message>"
// (a message of several lines goes on indented by that prefix's width).
std::variant<InstallerArgs, int> parseInstallerArgs(std::span<const char* const> argv, base::log::Writer& out,
                                                    base::log::Writer& err);

}  // namespace zentriupdate
