// Page-aligned buffers for reading and writing archive data in large
// chunks.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace packer {

inline constexpr size_t kAlignedChunk = size_t{1} << 20;

struct AlignedFree {
  void operator()(std::byte* p) const { std::free(p); }
};
using AlignedBuffer = std::unique_ptr<std::byte[], AlignedFree>;

// Null when out of memory. `size` must be a multiple of 4096.
inline AlignedBuffer alignedBuffer(size_t size) {
  return AlignedBuffer(static_cast<std::byte*>(std::aligned_alloc(4096, size)));
}

}  // namespace packer
