// Replacing the installed program with a new executable, so that at every
// moment either the old or the new program is in place under the target's
// name, and the old one can be put back until the new one has started.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "base/error.h"
#include "base/log/logger.h"

namespace zentriupdate {

// Moves a file over another name in one step (rename(2)).
using RenameFunction =
    std::function<base::Status(const std::filesystem::path& from, const std::filesystem::path& to)>;

[[nodiscard]] base::Status renameFile(const std::filesystem::path& from, const std::filesystem::path& to);

struct ReplaceOptions {
  // The renames of the backup and of the new program; tests make them fail.
  RenameFunction rename = renameFile;
};

// The new program is at `target`; the old one waits at `backup`.
struct Replacement {
  std::filesystem::path target;
  std::filesystem::path backup;
};

// "<target>.backup".
std::filesystem::path backupPathOf(const std::filesystem::path& target);

// 1. Stages the new executable beside the target under a hidden temporary
//    name: moved there when both lie on one file system, else copied there
//    (verified) and the original removed; mode 0755, flushed to disk.
// 2. Renames the target to its backup, replacing a stale one: "failed to
//    backup original file: ..." with nothing changed.
// 3. Renames the staged file to the target; when that fails the backup is
//    renamed back: "failed to move new binary: ...".
// A failure puts the new executable back where it was.
[[nodiscard]] base::Result<Replacement> replaceExecutable(const std::filesystem::path& newExecutable,
                                                          const std::filesystem::path& target,
                                                          const ReplaceOptions& options,
                                                          const base::log::Logger& log);

// The new program runs: the backup goes. A failure is ignored and leaves
// the backup behind.
void removeBackup(const Replacement& replacement);

// The new program could not be started: the old one goes back in its place.
[[nodiscard]] base::Status restoreBackup(const Replacement& replacement, const ReplaceOptions& options);

}  // namespace zentriupdate
