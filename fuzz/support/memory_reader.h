// A seekable reader over bytes in memory, as a package file is to an upload.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "base/reader.h"

namespace fuzz {

class MemoryReader final : public base::SeekableReader {
 public:
  explicit MemoryReader(std::string bytes) : bytes_(std::move(bytes)) {}

  [[nodiscard]] base::Result<size_t> read(std::span<std::byte> buffer) override {
    // The inner min keeps the subtraction from wrapping when a seek went past the end: with 10
    // bytes and position 12 it is 10 - 10, so the read returns 0, which marks the end.
    size_t n = std::min(buffer.size(), bytes_.size() - std::min(position_, bytes_.size()));
    if (n > 0) std::memcpy(buffer.data(), bytes_.data() + position_, n);
    position_ += n;
    return n;
  }

  [[nodiscard]] base::Result<int64_t> seek(int64_t offset, base::Whence whence) override {
    int64_t base = whence == base::Whence::kStart     ? 0
                   : whence == base::Whence::kCurrent ? static_cast<int64_t>(position_)
                                                      : static_cast<int64_t>(bytes_.size());
    int64_t target = 0;
    // The sum is checked for overflow before its sign is tested. A failed seek leaves the position
    // as it was, and a target beyond the end is accepted.
    if (__builtin_add_overflow(base, offset, &target) || target < 0)
      return base::fail("seek before the start");
    position_ = static_cast<size_t>(target);
    return target;
  }

 private:
  std::string bytes_;
  size_t position_ = 0;
};

}  // namespace fuzz
