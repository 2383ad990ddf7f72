// The tar form: regular-file entries whose header declares the stated size;
// the data written must match it.
#pragma once

#include <optional>

#include "packer/archive_handle.h"
#include "packer/packer.h"

namespace packer {

class TarPacker final : public Packer {
 public:
  TarPacker() = default;
  explicit TarPacker(detail::OpenWriter w) : w_(std::move(w)) {}

  [[nodiscard]] base::Status close() override;
  [[nodiscard]] base::Result<std::unique_ptr<Packer>> create(const std::filesystem::path& path,
                                                             const PackageOptions& options) override;
  [[nodiscard]] base::Status pack(std::string_view name, base::Reader& data, int64_t size) override;
  [[nodiscard]] base::Status unpack(const std::filesystem::path& archive, int destinationFd) override;

 private:
  // The previous entry must have received all the bytes its header declared.
  [[nodiscard]] base::Status checkPreviousEntry() const;

  std::optional<detail::OpenWriter> w_;
  int64_t missing_ = 0;
};

}  // namespace packer
