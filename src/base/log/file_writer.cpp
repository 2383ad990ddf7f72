#include "base/log/file_writer.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/system_error.h"

namespace base::log {

struct FileWriter::Private {};

namespace {

// Worded as the rest of base words errno values, the same under every
// locale, with the value kept for `as<Errno>`.
Error fileError(std::string_view operation, std::string_view name, int errnum) {
  return base::systemError(fmt::format("{} {}", operation, name), errnum);
}

}  // namespace

FileWriter::FileWriter(const Private&, int fd, bool owned, std::string name)
    : fd_(fd), owned_(owned), name_(std::move(name)) {}

FileWriter::~FileWriter() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

std::shared_ptr<FileWriter> FileWriter::standardError() {
  // Never destroyed: threads may still log while statics are torn down.
  static auto* writer = new std::shared_ptr<FileWriter>(
      std::make_shared<FileWriter>(Private{}, STDERR_FILENO, false, "standard error"));
  return *writer;
}

std::shared_ptr<FileWriter> FileWriter::standardOutput() {
  static auto* writer = new std::shared_ptr<FileWriter>(
      std::make_shared<FileWriter>(Private{}, STDOUT_FILENO, false, "standard output"));
  return *writer;
}

Result<std::shared_ptr<FileWriter>> FileWriter::openAppend(const std::filesystem::path& path) {
  // Owner only: log lines name channels, videos and peers of the user.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(fileError("open", path.string(), errno));
  return std::make_shared<FileWriter>(Private{}, fd, true, path.string());
}

Status FileWriter::write(std::string_view block) {
  std::lock_guard lock(mu_);
  if (fd_ < 0) return fail(fmt::format("write {}: file already closed", name_));
  while (!block.empty()) {
    ssize_t n = ::write(fd_, block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(fileError("write", name_, errno));
    }
    block.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok();
}

Status FileWriter::close() {
  std::lock_guard lock(mu_);
  if (!owned_ || fd_ < 0) return ok();
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return fail(fileError("close", name_, errno));
  return ok();
}

}  // namespace base::log
