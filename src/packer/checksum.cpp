/*
 * Feeds an input through a hasher in 1 MiB reads, counts the bytes on the way, and rewinds the
 * input before asking for the digest.
 */
#include "packer/checksum.h"

#include <memory>

namespace packer {

base::Result<Checksum> CalculateChecksum(base::Hasher& hash, base::SeekableReader& input) {
  constexpr size_t kChunk = 1 << 20;
  auto buffer = std::make_unique_for_overwrite<std::byte[]>(kChunk);
  Checksum sum;
  for (;;) {
    auto n = input.read(std::span<std::byte>(buffer.get(), kChunk));
    if (!n) return base::fail(base::wrap(n.error(), "failed to calculate checksum"));
    if (*n == 0) break;
    hash.update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(buffer.get()), *n));
    sum.bytes += static_cast<int64_t>(*n);
  }
  // Rewinding is part of the result: if the seek fails, the caller gets an error and no digest,
  // although everything was hashed.
  if (auto rewound = input.seek(0, base::Whence::kStart); !rewound) {
    return base::fail(base::wrap(rewound.error(), "failed to seek to beginning after calculating checksum"));
  }
  auto digest = hash.finish();
  if (!digest) return base::fail(base::wrap(digest.error(), "failed to calculate checksum"));
  sum.hex = digest->hex();
  return sum;
}

}  // namespace packer
