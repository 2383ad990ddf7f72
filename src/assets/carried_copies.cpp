/*
 * Writes carried executables and the icon into a private folder and keeps track of what this run
 * wrote. InitDeno and InitZentriupdate both go through init, which returns the slot's recorded
 * copy or sweeps old files once and writes a new one. One mutex guards the slots, the sweep flag
 * and the list of icons. The free functions at the end pass their calls to a single shared object.
 */
#include "assets/carried_copies.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <vector>

#include "assets/stale_sweep.h"
#include "base/hex.h"
#include "base/log/default_logger.h"
#include "base/secure_random.h"
#include "base/system_error.h"
#include "platform/app_folder.h"
#include "platform/private_file.h"
#include "platform/private_folder.h"
#include "platform/verified_write.h"

namespace assets {
namespace {

namespace fs = std::filesystem;

// What earlier runs may have left: the copies (and their partial files) and
// the icon files. The folder is ours alone, so nothing else matches.
constexpr std::array<std::string_view, 4> kStalePatterns{"deno*", "yt-dlp*", "zentriupdate*",
                                                         "zentrisync-*.png"};

// Copies are run by us alone.
constexpr mode_t kCopyMode = 0700;

constexpr int kNameAttempts = 5;

// Six random bytes become 12 hex digits, so a copy is named "deno" followed by 12 digits.
[[nodiscard]] base::Result<std::string> randomPart() {
  auto bytes = base::secureRandomBytes(6);
  if (!bytes) return base::fail(bytes.error());
  return base::encodeHex(*bytes);
}

[[nodiscard]] base::Result<std::string> writeCopy(const fs::path& folder, std::string_view name,
                                                  CarriedBytes bytes) {
  // Only a name that already exists (EEXIST) leads to another try with a new random part. Any
  // other error, or a fifth collision, is returned at once.
  for (int attempt = 1;; ++attempt) {
    auto random = randomPart();
    if (!random) return base::fail(random.error());
    fs::path path = folder / (std::string(name) + *random);
    auto written = platform::writeExecutableVerified(path, bytes, kCopyMode, platform::Placement::NewName);
    if (written) return path.native();
    const base::Errno* code = base::as<base::Errno>(written.error());
    if (!code || code->code != EEXIST || attempt == kNameAttempts) return base::fail(written.error());
  }
}

void logSweep(const base::log::Logger& logger, const std::vector<SweptFile>& swept) {
  for (const SweptFile& file : swept) {
    if (file.err) {
      logger.debug("failed to remove stale temp binary", {{"path", file.path}, {"err", *file.err}});
    } else {
      logger.info("removed stale temp binary", {{"path", file.path}});
    }
  }
}

[[nodiscard]] base::Status writeAll(int fd, CarriedBytes bytes, const std::string& name) {
  // write may take fewer bytes than offered: if 4 of 10 are taken, the next round offers the
  // remaining 6. An interrupted call is simply repeated.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::fail(base::systemError("write " + name, errno));
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return base::ok();
}

}  // namespace

// The carried bytes are kept as spans, not copied, so they must outlive this object. The folder
// source is stored here and first called by folder().
CarriedCopies::CarriedCopies(FolderSource folder, Carried carried, std::optional<base::log::Logger> logger,
                             base::Clock& clock)
    : folderSource_(std::move(folder)),
      icon_(carried.icon),
      logger_(std::move(logger)),
      clock_(clock),
      deno_{"deno", carried.deno, std::nullopt},
      zentriupdate_{"zentriupdate", carried.zentriupdate, std::nullopt} {}

// The source is asked and the folder made private on each call, so a folder removed in the
// meantime is made again before a write.
base::Result<fs::path> CarriedCopies::folder() const {
  auto folder = folderSource_();
  if (!folder) return folder;
  if (auto made = platform::ensurePrivateFolder(*folder); !made) return base::fail(made.error());
  return folder;
}

base::log::Logger CarriedCopies::logger() const { return logger_ ? *logger_ : base::log::defaultLogger(); }

base::Result<Binary> CarriedCopies::InitDeno() { return init(deno_); }

base::Result<Binary> CarriedCopies::InitZentriupdate() { return init(zentriupdate_); }

base::Result<Binary> CarriedCopies::init(Slot& slot) {
  std::vector<SweptFile> swept;
  // A placeholder only; each branch below that reaches the end replaces it.
  base::Result<Binary> result = base::fail("unset");
  bool written = false;
  {
    // File work only under the lock; the log records wait until it is
    // released.
    std::lock_guard lock(mu_);
    if (slot.binary) return *slot.binary;
    auto dir = folder();
    // The first init of either slot sweeps, before it writes its own copy, and later calls skip
    // this. Passing iconsWritten_ spares the icons this run has handed out.
    if (!swept_) {
      swept_ = true;
      if (dir) swept = sweepStaleFiles(*dir, kStalePatterns, kStaleCopyAge, clock_.now(), iconsWritten_);
    }
    if (!dir) {
      result = base::fail(dir.error());
    } else if (auto path = writeCopy(*dir, slot.name, slot.bytes); !path) {
      result = base::fail(path.error());
    } else {
      // Recorded only after a successful write, so a failure leaves the slot empty and the next
      // call writes again.
      slot.binary = Binary(*path);
      result = *slot.binary;
      written = true;
    }
  }
  base::log::Logger log = logger();
  logSweep(log, swept);
  if (written) log.info("initialized binary", {{"path", result->Path()}});
  return result;
}

base::Status CarriedCopies::DestroyInitializedBinaries() {
  std::vector<base::Error> failures;
  {
    std::lock_guard lock(mu_);
    for (Slot* slot : {&deno_, &zentriupdate_}) {
      if (!slot->binary) continue;
      if (auto removed = slot->binary->Destroy(); !removed) {
        const base::Errno* code = base::as<base::Errno>(removed.error());
        // A file that is already gone counts as removed; other errors are collected so that the
        // second slot is still handled.
        if (!code || code->code != ENOENT) failures.push_back(removed.error());
      }
      // Forgotten even when the removal failed, so a later init writes a new copy under a new
      // name.
      slot->binary.reset();
    }
  }
  if (failures.empty()) return base::ok();
  // Two failures "a" and "b" give "...: [a b]". The errors themselves are passed along as well as
  // their text.
  std::string text = "failed to destroy one or more binaries: [";
  for (size_t i = 0; i < failures.size(); ++i) {
    if (i > 0) text.push_back(' ');
    text.append(failures[i].text());
  }
  text.push_back(']');
  return base::fail(base::Error(std::move(text), std::move(failures)));
}

base::Result<std::string> CarriedCopies::WriteTempIconPNG(std::string_view prefix) {
  if (icon_.empty()) return base::fail("embedded icon is empty");
  std::string name(prefix.empty() ? "zentrisync-icon" : prefix);
  // The prefix becomes part of a file name, so "a/b" and "../x" are refused to keep the icon
  // directly in the folder.
  if (name.find('/') != std::string::npos || name.starts_with('.')) {
    return base::fail("invalid icon file prefix \"" + name + "\"");
  }
  auto dir = folder();
  if (!dir) return base::fail(dir.error());
  auto random = randomPart();
  if (!random) return base::fail(random.error());
  fs::path path = *dir / (name + "-" + *random + ".png");
  auto fd = platform::openPrivateFile(path, O_WRONLY, platform::Creation::Exclusive);
  if (!fd) return base::fail(fd.error());
  auto written = writeAll(fd->get(), icon_, path.native());
  // The descriptor is released and closed by hand because close can report a failed write. Its
  // error is used only if writing succeeded, so the first failure is the one returned.
  int closing = fd->release();
  if (::close(closing) < 0 && written)
    written = base::fail(base::systemError("close " + path.native(), errno));
  // A partly written icon is deleted before the error is returned.
  if (!written) {
    ::unlink(path.c_str());
    return base::fail(written.error());
  }
  // The lock is needed only here, as init reads this list for its sweep under the same mutex.
  std::lock_guard lock(mu_);
  iconsWritten_.push_back(path.native());
  return path.native();
}

CarriedCopies& processCarriedCopies() {
  // Built on the first call and shared from then on. The application folder is looked up when a
  // file is written, not at construction, so its failure comes back as that call's error.
  static CarriedCopies copies(
      []() -> base::Result<fs::path> {
        auto app = platform::ensureAppFolder();
        if (!app) return app;
        return *app / "tmp";
      },
      {DenoExecutable(), ZentriupdateExecutable(), IconPNG()});
  return copies;
}

base::Result<Binary> InitDeno() { return processCarriedCopies().InitDeno(); }
base::Result<Binary> InitZentriupdate() { return processCarriedCopies().InitZentriupdate(); }
base::Status DestroyInitializedBinaries() { return processCarriedCopies().DestroyInitializedBinaries(); }
base::Result<std::string> WriteTempIconPNG(std::string_view prefix) {
  return processCarriedCopies().WriteTempIconPNG(prefix);
}

}  // namespace assets
