// Archives with entries a packer would never write, made with libarchive
// directly, to feed Unpack what a hostile or broken peer could send.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace packer::testing {

struct CraftedEntry {
  std::string name;
  std::string data;
  enum class Kind { kFile, kDirectory, kSymlink } kind = Kind::kFile;
  std::string linkTarget;
};

enum class Form { kZip, kTar };

void writeArchive(const std::filesystem::path& path, Form form, const std::vector<CraftedEntry>& entries);

// The names in `dir`, sorted.
std::vector<std::string> listFolder(const std::filesystem::path& dir);

}  // namespace packer::testing
