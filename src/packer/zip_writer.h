// A writer of zip archives with stored (uncompressed) entries, in ZIP64 form
// wherever a size or an offset needs it.
//
// Entries from files are copied by the kernel (copy_file_range) while a
// second thread reads the same bytes and computes their CRC-32, so packing
// costs about what copying the files costs. The local header of each entry
// is written first with room for the 64-bit sizes and completed once the
// data is in, so no data descriptors are needed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/file.h"
#include "base/reader.h"

namespace packer {

class ZipWriter {
 public:
  // Creates or truncates the archive at `path` (0666 before the umask).
  [[nodiscard]] static base::Result<ZipWriter> create(const std::filesystem::path& path);

  // One entry named `name` with everything `data` gives until its end. A
  // failure to write its header reads "failed to write header for item
  // <name>: <cause>", any later one "failed to pack item: <cause>".
  [[nodiscard]] base::Status add(std::string_view name, base::Reader& data);
  // The central directory and end records; closes the file.
  [[nodiscard]] base::Status close();

 private:
  struct Entry {
    std::string name;
    uint32_t crc = 0;
    uint64_t size = 0;
    uint64_t headerOffset = 0;
    uint16_t dosTime = 0;
    uint16_t dosDate = 0;
    uint32_t unixTime = 0;
  };
  struct Copied {
    uint64_t size = 0;
    uint32_t crc = 0;
  };

  explicit ZipWriter(base::File file) : file_(std::move(file)) {}

  [[nodiscard]] base::Result<Copied> copyFile(base::File& source, uint64_t to);
  [[nodiscard]] base::Result<Copied> copyStream(base::Reader& source, uint64_t to);
  [[nodiscard]] base::Status writeAt(uint64_t offset, std::string_view bytes);

  base::File file_;
  uint64_t end_ = 0;
  std::vector<Entry> entries_;
};

}  // namespace packer
