// The package's table of contents, written last into every package as
// "manifest.yml".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"

namespace packer {

inline constexpr std::string_view kManifestName = "manifest.yml";
inline constexpr std::string_view kManifestVersion = "1.0";

struct FileInfo {
  std::string Path;  // the entry's base name inside the archive
  int64_t Size = 0;
  std::string Checksum;  // as the packer's caller stated it, "sha256:<hex>"

  bool operator==(const FileInfo&) const = default;
};

struct Manifest {
  std::string Version;
  std::string AppVersion;  // left out of the YAML when empty
  base::TimePoint CreatedAt{};
  std::vector<FileInfo> Files;

  [[nodiscard]] base::Result<std::string> Marshal() const;
  void AddFile(std::string path, int64_t size, std::string checksum);
  // Entries whose extension is not ".json" (any case), in manifest order.
  std::vector<FileInfo> MediaFiles() const;
  // The first ".json" entry (any case).
  std::optional<FileInfo> MetadataFile() const;
};

[[nodiscard]] base::Result<Manifest> UnmarshalManifest(std::string_view yaml);
[[nodiscard]] base::Result<Manifest> ReadManifest(const std::filesystem::path& path);

// From the last "." after the last "/" or "\" to the end; empty when none.
std::string_view extensionOf(std::string_view name);
// The part after the last "/" or "\".
std::string_view baseNameOf(std::string_view path);

}  // namespace packer
