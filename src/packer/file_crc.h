// CRC-32 of the rest of a file, computed on a few threads over consecutive
// ranges and combined at the end, so that it keeps up with the kernel's
// copy of the same bytes (or, read before the copy, costs little beside it).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/file.h"

namespace packer {

class FileCrc {
 public:
  struct Sum {
    uint64_t bytes = 0;
    uint32_t crc = 0;
  };

  static constexpr uint64_t kDefaultMinPart = uint64_t{128} << 20;

  // Starts reading `file` from `from`, which held `expectedSize` bytes from
  // there when the caller looked. Ranges are at least `minPart` bytes long.
  FileCrc(const base::File& file, uint64_t from, uint64_t expectedSize, uint64_t minPart = kDefaultMinPart);
  // Stops the threads early and joins them.
  ~FileCrc();
  FileCrc(const FileCrc&) = delete;
  FileCrc& operator=(const FileCrc&) = delete;

  // Waits for the end: the bytes read and their CRC. A file that no longer
  // holds `expectedSize` bytes from `from` has changed under us and fails
  // with "<path> changed while it was packed".
  [[nodiscard]] base::Result<Sum> finish();

 private:
  static constexpr uint64_t kMaxThreads = 3;

  struct Part {
    uint64_t from = 0;
    uint64_t to = 0;
    uint64_t bytes = 0;
    uint32_t crc = 0;
    std::optional<base::Error> error;
  };

  void join();
  void run(int fd, Part& p);

  const std::filesystem::path path_;
  const uint64_t expectedSize_;
  std::atomic<bool> stop_{false};
  std::vector<Part> parts_;
  std::vector<std::thread> threads_;
};

}  // namespace packer
