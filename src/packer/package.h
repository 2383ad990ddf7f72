// An upload package being written: the video's files side by side in one
// archive, with "manifest.yml" as the last entry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/error.h"
#include "packer/checksum.h"
#include "packer/manifest.h"
#include "packer/packer.h"

namespace packer {

class Package {
 public:
  Package(std::filesystem::path workDir, std::string fileName, Manifest m, std::unique_ptr<Packer> packer);

  void SetAppVersion(std::string version) { m_.AppVersion = std::move(version); }
  std::filesystem::path Path() const { return workDir_ / fileName_; }
  const Manifest& manifest() const { return m_; }

  // Adds the file as an entry named after its base name; `size` and
  // `checksum` go into the manifest as given.
  [[nodiscard]] base::Status PackFile(const std::filesystem::path& filePath, int64_t size,
                                      std::string checksum);
  // Writes the manifest and finishes the archive; the package is done after.
  [[nodiscard]] base::Status Close();
  // Close, then the archive's size and bare SHA-256: computed while it was
  // written when the package was made with `checksum`, else read from disk.
  [[nodiscard]] base::Result<Checksum> CloseWithChecksum();

 private:
  [[nodiscard]] base::Status packManifest();

  std::filesystem::path workDir_;
  std::string fileName_;
  Manifest m_;
  std::unique_ptr<Packer> packer_;
};

// Creates the work folder when missing and the archive in it (truncating
// one of the same name). The form follows the name: ".tar" exactly selects
// tar, anything else zip.
[[nodiscard]] base::Result<Package> NewPackage(const std::filesystem::path& workDir,
                                               const std::string& fileName,
                                               base::Clock& clock = base::realClock(),
                                               const PackageOptions& options = {});

}  // namespace packer
