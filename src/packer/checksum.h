// The checksum pass over a seekable input: the digest of everything from
// its current position to its end, leaving it at offset 0.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "base/hash.h"
#include "base/reader.h"

namespace packer {

struct Checksum {
  int64_t bytes = 0;  // read from the input
  std::string hex;    // lower case, two digits per byte
};

[[nodiscard]] base::Result<Checksum> CalculateChecksum(base::Hasher& hash, base::SeekableReader& input);

}  // namespace packer
