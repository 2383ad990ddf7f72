/*
 * Cuts paths into base name and extension, uses the extension to tell a manifest's JSON entry from
 * its media files, and loads a manifest by reading the whole file into memory before parsing it.
 */
#include "packer/manifest.h"

#include <strings.h>

#include <array>

#include "base/file.h"

namespace packer {
namespace {

bool isJson(std::string_view path) {
  std::string_view ext = extensionOf(path);
  // The size test comes first: a view need not end in a null, so comparing five characters of a
  // shorter extension could run past it.
  return ext.size() == 5 && strncasecmp(ext.data(), ".json", 5) == 0;
}

}  // namespace

std::string_view baseNameOf(std::string_view path) {
  size_t sep = path.find_last_of("/\\");
  return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

std::string_view extensionOf(std::string_view name) {
  // Cutting to the base name first keeps a folder's dot from counting: "v1.2/readme" has no
  // extension, while "a.tar.gz" gives ".gz".
  std::string_view base = baseNameOf(name);
  size_t dot = base.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : base.substr(dot);
}

void Manifest::AddFile(std::string path, int64_t size, std::string checksum) {
  Files.push_back(FileInfo{std::move(path), size, std::move(checksum)});
}

std::vector<FileInfo> Manifest::MediaFiles() const {
  std::vector<FileInfo> media;
  for (const FileInfo& f : Files) {
    if (!isJson(f.Path)) media.push_back(f);
  }
  return media;
}

std::optional<FileInfo> Manifest::MetadataFile() const {
  for (const FileInfo& f : Files) {
    if (isJson(f.Path)) return f;
  }
  return std::nullopt;
}

base::Result<Manifest> ReadManifest(const std::filesystem::path& path) {
  auto file = base::File::open(path);
  if (!file) return base::fail(file.error());
  std::string text;
  std::array<std::byte, 64 * 1024> buffer;
  for (;;) {
    auto n = file->read(buffer);
    if (!n) return base::fail(n.error());
    if (*n == 0) break;
    text.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
  return UnmarshalManifest(text);
}

}  // namespace packer
