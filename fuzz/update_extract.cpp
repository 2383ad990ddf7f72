// An update asset (zip, or tar compressed with gzip) unpacked and searched
// for the program. Whatever the archive holds, nothing may land outside the
// extraction folder, no link may be made, no file may keep set-id bits or
// be writable by others, and the program found must be a plain file in it.
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/log/logger.h"
#include "support/check.h"
#include "support/scratch_folder.h"
#include "zentriupdate/asset_handler.h"

namespace fs = std::filesystem;

namespace {

// The fuzzer mutates the tar stream itself; a mutated gzip stream would
// mostly fail its checks before the tar reader saw anything.
std::string gzipped(std::string_view bytes) {
  z_stream z{};
  fuzz::require(deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK,
                "gzip can start");
  std::string out(deflateBound(&z, bytes.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  fuzz::require(deflate(&z, Z_FINISH) == Z_STREAM_END, "gzip takes the whole input");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

bool isInside(const fs::path& path, const fs::path& folder) {
  auto [end, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end == folder.end() && rest != path.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string_view archive(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string asset;
  std::string bytes;
  switch (data[0] % 3) {
    case 0:
      asset = "zentrisync-desktop_linux_amd64.zip";
      bytes = archive;
      break;
    case 1:
      asset = "zentrisync-desktop_linux_amd64.tar.gz";
      bytes = gzipped(archive);
      break;
    default:
      asset = "zentrisync-desktop_linux_amd64.tgz";
      bytes = archive;
      break;
  }

  const fs::path& scratch = fuzz::freshScratchFolder();
  fs::path download = scratch / "download";
  fuzz::writeFile(download, bytes);
  fs::path updates = scratch / "updates";

  zentriupdate::AssetHandlerOptions options;
  options.folder = updates;
  options.logger = base::log::Logger();
  zentriupdate::AssetHandler handler(nullptr, {}, options);
  auto executable = handler.Extract(download, asset);

  for (const fs::path& path : fuzz::listTree(scratch)) {
    if (path == download || path == updates) continue;
    fuzz::require(isInside(path, updates), "nothing lands outside the update folder");
    struct stat st {};
    fuzz::require(::lstat(path.c_str(), &st) == 0, "what was unpacked is there");
    fuzz::require(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode), "no link or other kind is made");
    fuzz::require((st.st_mode & (S_ISUID | S_ISGID | S_IWGRP | S_IWOTH)) == 0,
                  "nothing is set-id or writable by others");
  }
  if (executable) {
    struct stat st {};
    fuzz::require(
        ::lstat(executable->c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) == 0755,
        "the program found is a plain file of mode 0755");
    fuzz::require(isInside(*executable, updates) && executable->filename() == "zentrisync-desktop",
                  "the program found is the program, inside the folder");
  }
  return 0;
}
