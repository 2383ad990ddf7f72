// The zip form: stored (uncompressed) entries, ZIP64 wherever sizes or
// offsets need it, names in UTF-8. Written by our own ZipWriter, which lets
// the kernel copy the data while CRC-32 is computed beside it; read with
// libarchive.
#pragma once

#include <optional>

#include "packer/packer.h"
#include "packer/zip_writer.h"

namespace packer {

class ZipPacker final : public Packer {
 public:
  ZipPacker() = default;
  explicit ZipPacker(ZipWriter w) : w_(std::move(w)) {}

  [[nodiscard]] base::Status close() override;
  [[nodiscard]] base::Result<std::unique_ptr<Packer>> create(const std::filesystem::path& path,
                                                             const PackageOptions& options) override;
  [[nodiscard]] base::Status pack(std::string_view name, base::Reader& data, int64_t size) override;
  [[nodiscard]] base::Status unpack(const std::filesystem::path& archive, int destinationFd) override;
  std::optional<Checksum> checksum() const override;

 private:
  std::optional<ZipWriter> w_;
};

}  // namespace packer
