#include "support/scratch_folder.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <system_error>

#include "support/check.h"

namespace fuzz {
namespace {

namespace fs = std::filesystem;

// Removes what is inside `folder`, first giving its owner every right on
// each folder below, since an unpacked entry may have taken them away.
void empty(const fs::path& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.is_directory(ec) && !entry.is_symlink(ec)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
      empty(entry.path());
    }
    fs::remove(entry.path(), ec);
    require(!ec, "the scratch folder can be emptied");
  }
}

// In memory where the system offers it: a target that writes files for
// every input would otherwise wait on the disk more than it runs.
fs::path scratchBase() {
  if (::access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : base;
}

fs::path makeScratchFolder() {
  fs::path base = scratchBase();
  std::string pattern = (base / "zs-fuzz-XXXXXX").string();
  require(::mkdtemp(pattern.data()) != nullptr, "a scratch folder can be made");
  static fs::path removedAtExit;
  removedAtExit = pattern;
  std::atexit([] {
    empty(removedAtExit);
    std::error_code ignored;
    fs::remove(removedAtExit, ignored);
  });
  return pattern;
}

}  // namespace

const fs::path& freshScratchFolder() {
  static const fs::path folder = makeScratchFolder();
  empty(folder);
  return folder;
}

void writeFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  require(out.good(), "a scratch file can be written");
}

std::vector<fs::path> listTree(const fs::path& folder) {
  std::vector<fs::path> paths;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    paths.push_back(it->path());
  }
  return paths;
}

}  // namespace fuzz
