/*
 * Reads and writes whole files and forces files and folders out to disk. writeFileDurably syncs a
 * file's contents but not the folder entry that names it, so after creating or renaming a file,
 * syncFolder on its folder is needed as well. isNotFound lets a caller tell a missing file from
 * other failures.
 */
#include "platform/durable_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <span>

#include "base/file.h"
#include "base/system_error.h"
#include "platform/private_file.h"

namespace platform {

base::Result<std::string> readWholeFile(const std::filesystem::path& path) {
  auto file = base::File::open(path, O_RDONLY | O_CLOEXEC);
  if (!file) return base::fail(file.error());
  std::string bytes;
  std::array<std::byte, 64 * 1024> buffer{};
  for (;;) {
    auto n = file->read(buffer);
    if (!n) return base::fail(n.error());
    if (*n == 0) break;
    bytes.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
  return bytes;
}

base::Status writeFileDurably(const std::filesystem::path& path, std::string_view bytes) {
  auto fd = openPrivateFile(path, O_WRONLY | O_TRUNC);
  if (!fd) return base::fail(fd.error());
  // The File takes over the descriptor, so the early returns below don't leak it.
  base::File file(fd->release(), path);
  if (auto written = file.writeAll(std::as_bytes(std::span(bytes.data(), bytes.size()))); !written) {
    return written;
  }
  // Closing alone does not force data to disk, so the sync comes first and its failure is
  // reported.
  if (::fsync(file.fd()) < 0) return base::fail(base::systemError("sync " + path.native(), errno));
  return file.close();
}

base::Status syncFolder(const std::filesystem::path& folder) {
  auto dir = base::File::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!dir) return base::fail(dir.error());
  if (::fsync(dir->fd()) < 0) return base::fail(base::systemError("sync " + folder.native(), errno));
  return base::ok();
}

// An error that carries no base::Errno counts as some other failure.
bool isNotFound(const base::Error& err) {
  const base::Errno* code = base::as<base::Errno>(err);
  return code != nullptr && code->code == ENOENT;
}

}  // namespace platform
