// The counting input of a transfer: every read and seek is passed on, and
// the position and the last error are kept for the progress ticker, which
// samples them from another thread.
#pragma once

#include <cstdint>
#include <optional>
#include <shared_mutex>

#include "base/progress_ticker.h"
#include "base/reader.h"

namespace storage {

class ReadSeeker final : public base::SeekableReader, public base::ByteCounter {
 public:
  explicit ReadSeeker(base::SeekableReader& rs) : rs_(rs) {}

  [[nodiscard]] base::Result<size_t> read(std::span<std::byte> buffer) override;
  [[nodiscard]] base::Result<int64_t> seek(int64_t offset, base::Whence whence) override;

  int64_t N() const;
  std::optional<base::Error> Err() const;

  // For the ticker.
  int64_t n() const override { return N(); }
  bool atEnd() const override;

 private:
  base::SeekableReader& rs_;
  mutable std::shared_mutex lock_;
  int64_t n_ = 0;
  std::optional<base::Error> err_;
};

}  // namespace storage
