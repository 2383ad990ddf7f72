/*
 * Extracts an archive into an existing folder, then reads the manifest that came out of it and
 * compares each listed file's size on disk with the size it states. One descriptor of the folder
 * serves both the extraction and the size checks, while the manifest is read by path. The first
 * failure ends the run, and nothing here removes files already extracted.
 */
#include "packer/unpack.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include "base/file.h"
#include "packer/entry_name.h"
#include "packer/packer.h"

namespace packer {
namespace {

// The manifest comes from the archive too, so its names are held to the
// same rule before they are looked up.
base::Status checkListedFile(int dirFd, const FileInfo& entry) {
  auto fail = [&](const base::Error& cause) {
    return base::fail(base::wrap(cause, fmt::format("can't open downloaded file {}", entry.Path)));
  };
  if (auto plain = validatePlainName(entry.Path); !plain) return fail(plain.error());
  struct stat st {};
  // Links are not followed, so a link under a listed name is measured itself, not the file it
  // points to.
  if (::fstatat(dirFd, entry.Path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return fail(base::systemError("stat " + entry.Path, errno));
  }
  if (static_cast<int64_t>(st.st_size) != entry.Size) {
    return base::fail(
        fmt::format("file size mismatch: {} should be {} but was {}", entry.Path, entry.Size, st.st_size));
  }
  return base::ok();
}

}  // namespace

base::Result<Manifest> Unpack(const std::filesystem::path& archive,
                              const std::filesystem::path& destination) {
  auto dir = base::File::open(destination, O_RDONLY | O_DIRECTORY);
  if (!dir) return base::fail(dir.error());
  if (auto extracted = packerFor(archive.string())->unpack(archive, dir->fd()); !extracted) {
    return base::fail(extracted.error());
  }
  // The manifest is an entry of the archive, so it can be read only after extraction.
  auto manifest = ReadManifest(destination / std::string(kManifestName));
  if (!manifest) return base::fail(base::wrap(manifest.error(), "can't read manifest file"));
  for (const FileInfo& entry : manifest->Files) {
    if (auto checked = checkListedFile(dir->fd(), entry); !checked) return base::fail(checked.error());
  }
  return manifest;
}

}  // namespace packer
