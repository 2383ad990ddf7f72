/*
 * Swaps an executable by renames inside the target's folder. The new file is first staged beside
 * the target, the target then becomes the backup, and the staged file takes over its name. When a
 * rename fails, the steps before it are undone as far as possible. The renames of the backup and
 * into place go through the function in the options, while staging calls rename(2) directly. The
 * Replacement returned is what the caller later passes on to drop or restore the backup.
 */
#include "zentriupdate/replace.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <span>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/hex.h"
#include "base/secure_random.h"
#include "base/system_error.h"
#include "platform/durable_file.h"
#include "platform/verified_write.h"

namespace zentriupdate {

namespace fs = std::filesystem;

namespace {

// Mode and flush go through one descriptor and so reach the same file, and O_NOFOLLOW makes the
// open fail on a symlink. Read-only access is enough, since fchmod depends on the file's owner and
// not on how it was opened.
base::Status makeExecutableAndSync(const fs::path& file) {
  auto opened = base::File::open(file, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (!opened) return base::fail(opened.error());
  if (::fchmod(opened->fd(), 0755) != 0)
    return base::fail(base::systemError("chmod " + file.string(), errno));
  // Flushed after the mode is set, so that the sync covers the mode as well as the contents.
  if (::fsync(opened->fd()) != 0) return base::fail(base::systemError("sync " + file.string(), errno));
  return opened->close();
}

std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Where the new executable waits beside the target, and how it got there.
struct Staged {
  fs::path path;
  bool moved = false;  // renamed from its old place, rather than copied
};

base::Result<fs::path> stagingName(const fs::path& target) {
  auto random = base::secureRandomBytes(6);
  if (!random) return base::fail(random.error());
  // Six random bytes become twelve hex digits: "/opt/app/tool" is staged as "/opt/app/.tool.new-"
  // and those digits. Sharing the target's folder lets the later rename stay on one file system.
  return target.parent_path() / ("." + target.filename().string() + ".new-" + base::encodeHex(*random));
}

base::Result<Staged> stageBeside(const fs::path& newExecutable, const fs::path& target) {
  struct stat info {};
  // lstat examines a symlink itself, so the check below refuses it; a rename would otherwise put
  // the link in the program's place.
  if (::lstat(newExecutable.c_str(), &info) != 0) {
    return base::fail(base::systemError("stat " + newExecutable.string(), errno));
  }
  if (!S_ISREG(info.st_mode)) return base::fail(newExecutable.string() + " is not a regular file");
  auto staged = stagingName(target);
  if (!staged) return base::fail(staged.error());

  if (::rename(newExecutable.c_str(), staged->c_str()) == 0) {
    // A file that cannot be made ready is renamed back to its old path before the error is
    // returned.
    if (auto ready = makeExecutableAndSync(*staged); !ready) {
      ::rename(staged->c_str(), newExecutable.c_str());
      return base::fail(ready.error());
    }
    return Staged{*staged, true};
  }
  // EXDEV, a rename across file systems, is the one failure answered with a copy. Nothing may be
  // called between the rename and this test, or errno could change.
  if (errno != EXDEV) {
    return base::fail(base::systemError("rename " + newExecutable.string() + " " + staged->string(), errno));
  }
  // Another file system: a copy, checked against what was read.
  auto bytes = platform::readWholeFile(newExecutable);
  if (!bytes) return base::fail(bytes.error());
  if (auto written =
          platform::writeExecutableVerified(*staged, bytesOf(*bytes), 0755, platform::Placement::NewName);
      !written) {
    return base::fail(written.error());
  }
  ::unlink(newExecutable.c_str());
  return Staged{*staged, false};
}

void unstage(const Staged& staged, const fs::path& newExecutable) {
  if (staged.moved && ::rename(staged.path.c_str(), newExecutable.c_str()) == 0) return;
  ::unlink(staged.path.c_str());
}

}  // namespace

base::Status renameFile(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return base::fail(base::systemError("rename " + from.string() + " " + to.string(), errno));
  }
  return base::ok();
}

fs::path backupPathOf(const fs::path& target) {
  fs::path backup = target;
  // Appends to the file name, where /= would add a path component: "/opt/app/tool" becomes
  // "/opt/app/tool.backup".
  backup += ".backup";
  return backup;
}

base::Result<Replacement> replaceExecutable(const fs::path& newExecutable, const fs::path& target,
                                            const ReplaceOptions& options, const base::log::Logger& log) {
  // Copying, setting the mode and flushing all happen while the target is still untouched; a
  // failure here needs no restore of the old program.
  base::Result<Staged> staged = stageBeside(newExecutable, target);
  if (!staged) return base::fail(base::wrap(staged.error(), "failed to stage new binary"));

  Replacement replacement{target, backupPathOf(target)};
  if (auto backedUp = options.rename(target, replacement.backup); !backedUp) {
    unstage(*staged, newExecutable);
    return base::fail(base::wrap(backedUp.error(), "failed to backup original file"));
  }
  // If this fails, the old program gets its name back before the staged file is dealt with.
  if (auto moved = options.rename(staged->path, target); !moved) {
    (void)options.rename(replacement.backup, target);
    unstage(*staged, newExecutable);
    return base::fail(base::wrap(moved.error(), "failed to move new binary"));
  }
  // The renames are done; a crash from here on must not undo them.
  (void)platform::syncFolder(target.parent_path());
  // The result of the folder sync is ignored, because the new program is already in place by then.
  log.info("target binary replaced", {{"path", target}});
  return replacement;
}

void removeBackup(const Replacement& replacement) { ::unlink(replacement.backup.c_str()); }

base::Status restoreBackup(const Replacement& replacement, const ReplaceOptions& options) {
  // The rename replaces the program at the target, so no separate delete is needed. It needs the
  // backup, so it cannot follow removeBackup.
  if (auto restored = options.rename(replacement.backup, replacement.target); !restored) return restored;
  (void)platform::syncFolder(replacement.target.parent_path());
  return base::ok();
}

}  // namespace zentriupdate
