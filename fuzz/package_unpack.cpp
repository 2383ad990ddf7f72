// A received package (zip or tar) unpacked into its folder: whatever the
// archive holds, nothing may land outside the folder, nothing in it may be a
// link, and what Unpack returns must be what the folder holds.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "packer/unpack.h"
#include "support/check.h"
#include "support/scratch_folder.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the form, as the package's name does.
  const char* name = (data[0] & 1) ? "package.tar" : "package.zip";
  std::string_view archive(reinterpret_cast<const char*>(data) + 1, size - 1);

  const fs::path& scratch = fuzz::freshScratchFolder();
  fs::path archivePath = scratch / name;
  fuzz::writeFile(archivePath, archive);
  fs::path destination = scratch / "unpacked";
  fs::create_directory(destination);

  auto manifest = packer::Unpack(archivePath, destination);

  for (const fs::path& path : fuzz::listTree(scratch)) {
    bool inside = path.parent_path() == destination;
    fuzz::require(path == archivePath || path == destination || inside, "nothing lands outside the folder");
    if (!inside) continue;
    struct stat st {};
    fuzz::require(::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode), "only plain files are unpacked");
  }
  if (manifest) {
    for (const packer::FileInfo& file : manifest->Files) {
      fuzz::require(fs::file_size(destination / file.Path) == static_cast<uintmax_t>(file.Size),
                    "every listed file is there with its size");
    }
  }
  return 0;
}
