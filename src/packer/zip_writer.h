// A writer of zip archives with stored (uncompressed) entries, in ZIP64 form
// wherever a size or an offset needs it.
//
// Entries from files are copied by the kernel (copy_file_range) while a
// second thread reads the same bytes and computes their CRC-32, so packing
// costs about what copying the files costs. The local header of each entry
// is written first with room for the 64-bit sizes and completed once the
// data is in, so no data descriptors are needed.
//
// A writer made to compute the archive's SHA-256 reads a file's CRC-32
// before it copies it instead, so that the entry's header is final first
// and the digest can read the archive back right behind the copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/file.h"
#include "base/reader.h"
#include "packer/archive_digest.h"
#include "packer/checksum.h"

namespace packer {

class ZipWriter {
 public:
  // Creates or truncates the archive at `path` (0666 before the umask);
  // with `digest`, the archive's SHA-256 is computed while it is written.
  [[nodiscard]] static base::Result<ZipWriter> create(const std::filesystem::path& path, bool digest = false);

  // One entry named `name` with everything `data` gives until its end. A
  // failure to write its header reads "failed to write header for item
  // <name>: <cause>", any later one "failed to pack item: <cause>".
  [[nodiscard]] base::Status add(std::string_view name, base::Reader& data);
  // The central directory and end records; closes the file.
  [[nodiscard]] base::Status close();
  // After a successful close of a writer made with `digest`: the archive's
  // size and SHA-256.
  const std::optional<Checksum>& checksum() const { return checksum_; }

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

  struct LocalHeader {
    std::string bytes;
    size_t zip64At = 0;  // where the ZIP64 extra field starts
  };

  ZipWriter(base::File file, bool digest);

  // The bytes of `source` from its position to its end.
  [[nodiscard]] static base::Result<uint64_t> restOf(base::File& source);
  [[nodiscard]] base::Result<Copied> copyFile(base::File& source, uint64_t to, bool crcBeside);
  [[nodiscard]] base::Result<Copied> copyStream(base::Reader& source, uint64_t to);
  [[nodiscard]] base::Status writeAt(uint64_t offset, std::string_view bytes);
  size_t alignmentPadding(size_t unpadded, base::Reader& data) const;
  LocalHeader localHeader(const Entry& e, base::Reader& data) const;

  base::File file_;
  uint64_t end_ = 0;
  std::vector<Entry> entries_;
  // Declared after the file: its thread reads the file until it is joined.
  std::unique_ptr<ArchiveDigest> digest_;
  std::optional<Checksum> checksum_;
};

}  // namespace packer
