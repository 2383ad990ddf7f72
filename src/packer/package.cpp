/*
 * Builds a package by streaming files into an archive while collecting their entries in a
 * manifest. NewPackage opens the archive and starts the manifest, PackFile adds to both, and Close
 * writes the collected manifest before it finishes the archive. Files must therefore be packed,
 * and the app version set, before closing.
 */
#include "packer/package.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <system_error>

#include "base/file.h"
#include "base/hash.h"
#include "packer/tar_packer.h"
#include "packer/zip_packer.h"

namespace packer {
namespace {

// The manifest's bytes as an entry source.
class TextReader final : public base::Reader {
 public:
  explicit TextReader(std::string_view text) : rest_(text) {}
  base::Result<size_t> read(std::span<std::byte> buffer) override {
    size_t n = std::min(buffer.size(), rest_.size());
    std::memcpy(buffer.data(), rest_.data(), n);
    rest_.remove_prefix(n);
    return n;
  }

 private:
  // Not a copy: the text must outlive the reader, as the local string in packManifest does.
  std::string_view rest_;
};

}  // namespace

std::unique_ptr<Packer> packerFor(std::string_view fileName) {
  // The match is case-sensitive and sees only the last extension, so "a.TAR" and "a.tar.gz" both
  // become zip.
  if (extensionOf(fileName) == ".tar") return std::make_unique<TarPacker>();
  return std::make_unique<ZipPacker>();
}

Package::Package(std::filesystem::path workDir, std::string fileName, Manifest m,
                 std::unique_ptr<Packer> packer)
    : workDir_(std::move(workDir)),
      fileName_(std::move(fileName)),
      m_(std::move(m)),
      packer_(std::move(packer)) {}

base::Result<Package> NewPackage(const std::filesystem::path& workDir, const std::string& fileName,
                                 base::Clock& clock, const PackageOptions& options) {
  std::error_code ec;
  std::filesystem::create_directories(workDir, ec);
  if (ec) return base::fail(base::Error("mkdir " + workDir.string() + ": " + ec.message()));
  // The packer from packerFor serves only as a factory and is gone after this statement; the
  // package keeps the one that create returns.
  auto packer = packerFor(fileName)->create(workDir / fileName, options);
  if (!packer) return base::fail(base::wrap(packer.error(), "error creating file"));
  Manifest m;
  m.Version = std::string(kManifestVersion);
  m.CreatedAt = clock.now();
  return Package(workDir, fileName, std::move(m), std::move(*packer));
}

base::Status Package::PackFile(const std::filesystem::path& filePath, int64_t size, std::string checksum) {
  auto file = base::File::open(filePath);
  if (!file) return base::fail(base::wrap(file.error(), "can't pack an item"));
  std::string name(baseNameOf(filePath.string()));
  // Recording comes after packing, so a file whose pack call failed is not listed in the manifest.
  if (auto packed = packer_->pack(name, *file, size); !packed) return packed;
  if (name != kManifestName) m_.AddFile(std::move(name), size, std::move(checksum));
  return base::ok();
}

base::Status Package::packManifest() {
  auto yaml = m_.Marshal();
  if (!yaml) return base::fail(yaml.error());
  TextReader reader(*yaml);
  return packer_->pack(kManifestName, reader, static_cast<int64_t>(yaml->size()));
}

base::Status Package::Close() {
  if (auto written = packManifest(); !written) return written;
  return packer_->close();
}

base::Result<Checksum> Package::CloseWithChecksum() {
  if (auto closed = Close(); !closed) return base::fail(closed.error());
  // A packer that kept no running sum returns nullopt, and the file is read back instead. This has
  // to follow Close, which adds the manifest and the closing records to the bytes being hashed.
  if (auto sum = packer_->checksum()) return std::move(*sum);
  auto file = base::File::open(Path());
  if (!file) return base::fail(base::wrap(file.error(), "failed to calculate checksum"));
  base::Hasher hash(base::HashAlgorithm::kSha256);
  return CalculateChecksum(hash, *file);
}

}  // namespace packer
