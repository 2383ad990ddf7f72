/*
 * Wraps POSIX file calls in an owning object and turns errno into an error naming the operation
 * and the path. The object holds its descriptor in fd_, where -1 stands for none; moving swaps -1
 * into the source, so that only the new owner closes it. Opening, reading and writing start again
 * when a signal interrupts them.
 */
#include "base/file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace base {

namespace {

// "<op> <path>: <description>", the way system call failures read.
Error fileError(std::string_view op, const std::filesystem::path& path, int code) {
  std::string operation(op);
  operation.append(" ").append(path.string());
  return systemError(operation, code);
}

}  // namespace

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // An error from this close is dropped; call close() first where it matters.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

Result<File> File::open(const std::filesystem::path& path, int flags, mode_t mode) {
  // AT_FDCWD resolves a relative path against the working directory, as plain open does.
  return openAt(AT_FDCWD, path, flags, mode);
}

Result<File> File::openAt(int dirFd, const std::filesystem::path& name, int flags, mode_t mode) {
  int fd;
  do {
    // O_CLOEXEC is added whatever the caller passes, so programs started by exec do not inherit
    // the descriptor.
    fd = ::openat(dirFd, name.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(fileError("open", name, errno));
  return File(fd, name);
}

// May return fewer bytes than the buffer holds; 0 means end of file, or an empty buffer.
Result<size_t> File::read(std::span<std::byte> buffer) {
  for (;;) {
    ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return fail(fileError("read", path_, errno));
  }
}

Result<int64_t> File::seek(int64_t offset, Whence whence) {
  int how = whence == Whence::kStart ? SEEK_SET : whence == Whence::kCurrent ? SEEK_CUR : SEEK_END;
  off_t pos = ::lseek(fd_, offset, how);
  if (pos < 0) return fail(fileError("seek", path_, errno));
  return static_cast<int64_t>(pos);
}

Status File::writeAll(std::span<const std::byte> data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(fileError("write", path_, errno));
    }
    // A write may take only part of the data: of 10 bytes with n = 4, the next round sends the
    // last 6.
    data = data.subspan(static_cast<size_t>(n));
  }
  return ok();
}

Result<int64_t> File::size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return fail(fileError("stat", path_, errno));
  return static_cast<int64_t>(st.st_size);
}

Status File::close() {
  if (fd_ < 0) return ok();
  // Cleared before the call, so neither a second close nor the destructor can close a number that
  // the system has since given to another file.
  int fd = std::exchange(fd_, -1);
  // The descriptor is gone after close even when it reports an error, so
  // it is never retried.
  if (::close(fd) != 0 && errno != EINTR) return fail(fileError("close", path_, errno));
  return ok();
}

}  // namespace base
