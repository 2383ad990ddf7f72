// An open file descriptor owned by one object: read, write, seek and close
// with errors in the form "open /path: no such file or directory".
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/reader.h"
#include "base/system_error.h"

namespace base {

class File final : public SeekableReader {
 public:
  File() = default;
  File(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() override;

  [[nodiscard]] static Result<File> open(const std::filesystem::path& path, int flags = O_RDONLY,
                                         mode_t mode = 0);
  // Opens `name` relative to the folder open at `dirFd`.
  [[nodiscard]] static Result<File> openAt(int dirFd, const std::filesystem::path& name, int flags,
                                           mode_t mode = 0);

  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

  [[nodiscard]] Result<size_t> read(std::span<std::byte> buffer) override;
  [[nodiscard]] Result<int64_t> seek(int64_t offset, Whence whence) override;
  // Writes all of `data` or fails.
  [[nodiscard]] Status writeAll(std::span<const std::byte> data);
  [[nodiscard]] Result<int64_t> size() const;
  [[nodiscard]] Status close();

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace base
