// Our own temporary folder: mode 0700 and a name nobody could have guessed
// or taken before us, so no other user can plant or read files in it.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace platform {

// $TMPDIR when it is set and absolute, else /tmp.
std::filesystem::path systemTempFolder();

class PrivateTempDir {
 public:
  // A new folder "<prefix>XXXXXX" under `parent`, made by mkdtemp.
  [[nodiscard]] static base::Result<PrivateTempDir> create(
      std::string_view prefix = "zentrisync-", const std::filesystem::path& parent = systemTempFolder());

  PrivateTempDir(PrivateTempDir&& other) noexcept;
  PrivateTempDir& operator=(PrivateTempDir&& other) noexcept;
  PrivateTempDir(const PrivateTempDir&) = delete;
  PrivateTempDir& operator=(const PrivateTempDir&) = delete;
  // Removes the folder with everything in it.
  ~PrivateTempDir();

  const std::filesystem::path& path() const { return path_; }
  // Keeps the folder on disk, now the caller's; this object no longer removes it.
  std::filesystem::path release();

 private:
  explicit PrivateTempDir(std::filesystem::path path) : path_(std::move(path)) {}
  void remove();

  std::filesystem::path path_;
};

}  // namespace platform
