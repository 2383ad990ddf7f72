// A writer on a file descriptor: standard error, standard output or a log
// file opened for appending.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/log/writer.h"

namespace base::log {

class FileWriter final : public Writer {
 public:
  // The process-wide writers on the standard streams. They are never closed
  // and live until the process ends, so logging works during shutdown too.
  static std::shared_ptr<FileWriter> standardError();
  static std::shared_ptr<FileWriter> standardOutput();

  // Opens `path` for appending, created with permission bits 0600 when
  // missing; its folder must exist. The error is "open <path>: <reason>",
  // worded by base::systemError and carrying its Errno.
  [[nodiscard]] static Result<std::shared_ptr<FileWriter>> openAppend(const std::filesystem::path& path);

  ~FileWriter() override;
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  [[nodiscard]] Status write(std::string_view block) override;

  // Closes a file this writer opened and returns the close's error; later
  // writes fail. The standard streams are left open.
  [[nodiscard]] Status close();

  struct Private;  // restricts construction to the factories above
  FileWriter(const Private&, int fd, bool owned, std::string name);

 private:
  std::mutex mu_;
  int fd_;
  const bool owned_;
  const std::string name_;
};

}  // namespace base::log
