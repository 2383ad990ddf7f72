// What the build of the running program was made from: its version, the
// short commit id of its source and the time it was built, fixed when the
// build is configured. Code that decides by them takes a BuildInfo, so tests
// hand in their own.
#pragma once

#include <string>

namespace updater {

struct BuildInfo {
  // A semantic version ("1.0.2"); the build refuses any other.
  std::string Version;
  // "unknown" when the source was no git checkout.
  std::string Commit;
  // Year, month and day separated by ".", "-", then hours, minutes and
  // seconds separated by ":" ("2026.03.23-11:12:38"), in UTC.
  std::string BuildTime;
};

// The running program's.
const BuildInfo& thisBuild();

}  // namespace updater
