// Writes small zip and tar.gz archives for tests, with whatever entry names,
// kinds and modes a test wants, including the ones no honest archiver writes.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct ArchiveEntry {
  enum class Kind { file, folder, symlink, hardlink };

  std::string name;
  std::string content{};
  Kind kind = Kind::file;
  // The link target of a symlink or hard link.
  std::string target{};
  mode_t mode = 0644;
};

enum class ArchiveFormat { zip, tarGz };

void writeArchive(const std::filesystem::path& path, ArchiveFormat format,
                  const std::vector<ArchiveEntry>& entries);

}  // namespace testing_support
