// One archive form of the upload package. An empty packer of a form is the
// factory whose `create` opens a real archive of that form.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "base/reader.h"
#include "packer/checksum.h"

namespace packer {

struct PackageOptions {
  // Compute the archive's size and SHA-256 while it is written, for the
  // upload that follows (a form that cannot computes them after closing).
  bool checksum = false;
};

class Packer {
 public:
  virtual ~Packer() = default;

  // Writes the archive's closing records and closes its file.
  [[nodiscard]] virtual base::Status close() = 0;
  // A packer of the same form writing a new archive at `path`, created or
  // truncated.
  [[nodiscard]] virtual base::Result<std::unique_ptr<Packer>> create(const std::filesystem::path& path,
                                                                     const PackageOptions& options) = 0;
  // Adds one regular-file entry streamed from `data`.
  [[nodiscard]] virtual base::Status pack(std::string_view name, base::Reader& data, int64_t size) = 0;
  // Extracts every entry of the archive at `archive` into `destinationDir`,
  // which is open at `destinationFd`.
  [[nodiscard]] virtual base::Status unpack(const std::filesystem::path& archive, int destinationFd) = 0;
  // After a successful close: the archive's size and SHA-256 when they were
  // computed while it was written.
  virtual std::optional<Checksum> checksum() const { return std::nullopt; }
};

// The zip form unless the name's extension is exactly ".tar".
std::unique_ptr<Packer> packerFor(std::string_view fileName);

}  // namespace packer
