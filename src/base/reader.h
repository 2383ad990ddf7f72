// Byte sources: a reader delivers bytes in order, a seekable reader can also
// move its position. Reads return the number of bytes placed in the buffer;
// 0 for a non-empty buffer means the end of the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/error.h"

namespace base {

// The error a byte counter reports once its input has been read to the end.
inline const Error ErrEndOfInput{"EOF"};

enum class Whence { kStart, kCurrent, kEnd };

class Reader {
 public:
  virtual ~Reader() = default;
  [[nodiscard]] virtual Result<size_t> read(std::span<std::byte> buffer) = 0;
};

class SeekableReader : public Reader {
 public:
  // Moves the position and returns the new one, counted from the start.
  [[nodiscard]] virtual Result<int64_t> seek(int64_t offset, Whence whence) = 0;
};

}  // namespace base
