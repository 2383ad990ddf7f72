// The update installer's run, from its command line to its exit code: wait
// for the desktop program to end, put the new executable in place of the
// old with a backup, start the program again. However a replacement ends,
// a program is left in place and started: the new one, or when it cannot
// be put in place or started, the old one.
//
//   exit 0: replaced and started ("Update completed successfully!" on
//           standard output), or restarted in restart-only mode
//   exit 1: a parse error, no asset, a failed replacement or start (an
//           "Error: ..." line on standard error)
#pragma once

#include <memory>
#include <span>

#include "base/clock.h"
#include "base/log/file_writer.h"
#include "base/log/writer.h"
#include "zentriupdate/replace.h"

namespace zentriupdate {

struct InstallerEnvironment {
  std::shared_ptr<base::log::Writer> standardOutput = base::log::FileWriter::standardOutput();
  std::shared_ptr<base::log::Writer> standardError = base::log::FileWriter::standardError();
  base::Clock* clock = &base::realClock();
  ReplaceOptions replace{};
};

// `argv` as main receives it, the program's file name first.
int runInstaller(std::span<const char* const> argv, const InstallerEnvironment& env = {});

}  // namespace zentriupdate
