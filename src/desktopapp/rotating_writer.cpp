/*
 * Appends blocks to a file and shifts it through numbered backups when the next block would pass
 * the limit. write works under mu_: it reopens if needed, notices a rotation by another process,
 * rotates, then writes. Methods ending in Locked expect mu_ to be held. An empty file_ marks a
 * closed file or a failed reopen, and the next write tries to open it again.
 */
#include "desktopapp/rotating_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "base/system_error.h"
#include "desktopapp/crash_reporting.h"
#include "platform/private_file.h"

namespace desktopapp {

// Defined in this file alone: make_shared needs a public constructor, and this parameter keeps
// code elsewhere from calling it.
struct RotatingWriter::Private {};

base::Result<std::shared_ptr<RotatingWriter>> RotatingWriter::open(std::filesystem::path path,
                                                                   int64_t maxSize, int maxBackups,
                                                                   RotatingWriterOptions options) {
  if (!options.onRotationFailure) {
    options.onRotationFailure = [](const base::Error& err) {
      processCrashReporting().captureLogRotationError(err);
    };
  }
  auto writer =
      std::make_shared<RotatingWriter>(Private{}, std::move(path), maxSize, maxBackups, std::move(options));
  std::lock_guard lock(writer->mu_);
  if (auto opened = writer->openLocked(); !opened) return base::fail(opened.error());
  return writer;
}

RotatingWriter::RotatingWriter(const Private&, std::filesystem::path path, int64_t maxSize, int maxBackups,
                               RotatingWriterOptions options)
    : path_(std::move(path)), maxSize_(maxSize), maxBackups_(maxBackups), options_(std::move(options)) {}

std::filesystem::path RotatingWriter::backup(int n) const {
  std::filesystem::path numbered = path_;
  numbered += "." + std::to_string(n);
  return numbered;
}

base::Status RotatingWriter::openLocked() {
  auto fd = platform::openPrivateFile(path_, O_WRONLY | O_APPEND);
  if (!fd) return base::fail(fd.error());
  struct stat info {};
  if (::fstat(fd->get(), &info) != 0) return base::fail(base::systemError("stat " + path_.native(), errno));
  file_ = std::move(*fd);
  size_ = info.st_size;
  return base::ok();
}

bool RotatingWriter::replacedLocked() const {
  struct stat held {};
  struct stat named {};
  // Device and inode together identify a file. If either lookup fails the path is taken as
  // replaced, which leads to a reopen.
  if (::fstat(file_.get(), &held) != 0 || ::stat(path_.c_str(), &named) != 0) return true;
  return held.st_dev != named.st_dev || held.st_ino != named.st_ino;
}

base::Status RotatingWriter::rotateLocked() {
  file_.reset();
  // Failures of the moves leave a backup behind; the log goes on.
  ::unlink(backup(maxBackups_).c_str());
  // Highest number first, or a move would overwrite a backup not yet shifted. With five backups,
  // .4 becomes .5 and so on down to .1 becoming .2, which frees .1 for the live file.
  for (int n = maxBackups_ - 1; n >= 1; --n) ::rename(backup(n).c_str(), backup(n + 1).c_str());
  ::rename(path_.c_str(), backup(1).c_str());
  return openLocked();
}

base::Status RotatingWriter::write(std::string_view block) {
  std::optional<base::Error> rotationFailure;
  base::Status result = base::ok();
  {
    std::lock_guard lock(mu_);
    if (!file_) {
      if (auto reopened = openLocked(); !reopened) return reopened;
    }
    auto length = static_cast<int64_t>(block.size());
    if (size_ + length > maxSize_ && replacedLocked()) {
      // Another process rotated the file under us: carry on in the new one.
      file_.reset();
      if (auto reopened = openLocked(); !reopened) rotationFailure = reopened.error();
    }
    // A reopen above sets size_ anew, so the limit is tested again. With a limit of 100 and size_
    // at 90, a block of 10 fits and one of 11 rotates; an empty file is not rotated.
    if (file_ && size_ > 0 && size_ + length > maxSize_) {
      if (auto rotated = rotateLocked(); !rotated) rotationFailure = rotated.error();
    }
    if (!file_) {
      result = base::fail(base::systemError("write " + path_.native(), EBADF));
    } else {
      while (!block.empty()) {
        ssize_t n = ::write(file_.get(), block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          result = base::fail(base::systemError("write " + path_.native(), errno));
          break;
        }
        size_ += n;
        block.remove_prefix(static_cast<size_t>(n));
      }
    }
  }
  // mu_ is free again here, since a callback that logs through this same writer would otherwise
  // block on it.
  if (rotationFailure) {
    std::fprintf(stderr, "log rotation failed: %s\n", rotationFailure->text().c_str());
    options_.onRotationFailure(*rotationFailure);
  }
  return result;
}

base::Status RotatingWriter::close() {
  std::lock_guard lock(mu_);
  if (!file_) return base::ok();
  // Released first, so that file_ does not close the descriptor a second time.
  int fd = file_.release();
  if (::close(fd) != 0 && errno != EINTR)
    return base::fail(base::systemError("close " + path_.native(), errno));
  return base::ok();
}

}  // namespace desktopapp
