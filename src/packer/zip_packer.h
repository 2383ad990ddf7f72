// The zip form: stored (uncompressed) entries, ZIP64 wherever sizes or
// offsets need it, names in UTF-8.
#pragma once

#include <optional>

#include "packer/archive_handle.h"
#include "packer/packer.h"

namespace packer {

class ZipPacker final : public Packer {
 public:
  ZipPacker() = default;
  explicit ZipPacker(detail::OpenWriter w) : w_(std::move(w)) {}

  [[nodiscard]] base::Status close() override;
  [[nodiscard]] base::Result<std::unique_ptr<Packer>> create(const std::filesystem::path& path) override;
  [[nodiscard]] base::Status pack(std::string_view name, base::Reader& data, int64_t size) override;
  [[nodiscard]] base::Status unpack(const std::filesystem::path& archive, int destinationFd) override;

 private:
  std::optional<detail::OpenWriter> w_;
};

}  // namespace packer
