/*
 * Writes a file under a temporary name, proves its content by reading it back, and only then moves
 * it to its final name. One descriptor serves writing, checking and the mode change, so these
 * steps act on the same file even if the path changes meanwhile. The first failing step ends the
 * sequence, and its error is returned after the temporary name is removed.
 */
#include "platform/verified_write.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "base/hash.h"
#include "base/hex.h"
#include "base/secure_random.h"
#include "base/system_error.h"
#include "base/unique_fd.h"
#include "platform/private_file.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

[[nodiscard]] base::Status writeAll(int fd, std::span<const std::uint8_t> bytes, const std::string& name) {
  // write may take fewer bytes than asked: if 4096 of 10000 go out, the span shrinks to the
  // remaining 5904 and the loop goes on.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::fail(base::systemError("write " + name, errno));
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  if (::fsync(fd) < 0) return base::fail(base::systemError("sync " + name, errno));
  return base::ok();
}

[[nodiscard]] base::Status verify(int fd, std::span<const std::uint8_t> bytes, const std::string& name) {
  struct stat info {};
  if (::fstat(fd, &info) < 0) return base::fail(base::systemError("stat " + name, errno));
  // The size check catches a short or overlong file before any hashing, and fixes the length the
  // read loop below has to cover.
  if (static_cast<uint64_t>(info.st_size) != bytes.size()) {
    return base::fail("verify " + name + ": wrote " + std::to_string(info.st_size) + " bytes of " +
                      std::to_string(bytes.size()));
  }
  base::Hasher written(base::HashAlgorithm::kSha256);
  std::vector<std::uint8_t> chunk(1 << 20);
  off_t offset = 0;
  while (offset < info.st_size) {
    // pread takes its own offset, so the file position left at the end by writing does not matter.
    ssize_t n = ::pread(fd, chunk.data(), chunk.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::fail(base::systemError("read " + name, errno));
    // Without this check, a file that shrank after fstat would keep the loop running forever,
    // since offset would no longer advance.
    if (n == 0) return base::fail("verify " + name + ": file ended early");
    written.update(std::span<const std::uint8_t>(chunk.data(), static_cast<size_t>(n)));
    offset += n;
  }
  base::Hasher expected(base::HashAlgorithm::kSha256);
  expected.update(bytes);
  auto got = written.finish();
  if (!got) return base::fail(got.error());
  auto want = expected.finish();
  if (!want) return base::fail(want.error());
  if (got->bytes != want->bytes)
    return base::fail("verify " + name + ": SHA-256 differs from the carried bytes");
  return base::ok();
}

[[nodiscard]] base::Status place(const fs::path& from, const fs::path& to, Placement placement) {
  if (placement == Placement::Replace) {
    if (::rename(from.c_str(), to.c_str()) < 0)
      return base::fail(base::systemError("rename " + to.native(), errno));
    return base::ok();
  }
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return base::ok();
  // Only these two errors mean that the flag is unsupported; others, such as EEXIST, are final.
  if (errno != EINVAL && errno != ENOSYS)
    return base::fail(base::systemError("rename " + to.native(), errno));
  // A file system without RENAME_NOREPLACE: a hard link fails the same way
  // on an existing name.
  if (::link(from.c_str(), to.c_str()) < 0)
    return base::fail(base::systemError("rename " + to.native(), errno));
  ::unlink(from.c_str());
  return base::ok();
}

}  // namespace

base::Status writeExecutableVerified(const fs::path& target, std::span<const std::uint8_t> bytes, mode_t mode,
                                     Placement placement) {
  auto random = base::secureRandomBytes(6);
  if (!random) return base::fail(random.error());
  // The temporary name starts with the target's, so the stale-copy sweep
  // also finds what a crash left behind.
  fs::path temporary = target;
  // Six random bytes give twelve hex digits. The file stays in the target's folder because rename
  // cannot cross file systems.
  temporary += ".partial-" + base::encodeHex(*random);
  auto fd = platform::openPrivateFile(temporary, O_RDWR, platform::Creation::Exclusive);
  if (!fd) return base::fail(fd.error());

  auto written = [&]() -> base::Status {
    if (auto ok = writeAll(fd->get(), bytes, temporary.native()); !ok) return ok;
    if (auto ok = verify(fd->get(), bytes, temporary.native()); !ok) return ok;
    // The final mode comes last, so the file stays at 0600 until its content has been checked.
    if (::fchmod(fd->get(), mode) < 0)
      return base::fail(base::systemError("chmod " + temporary.native(), errno));
    // Released first so that the descriptor is not closed a second time if close reports an error.
    // Closing before the rename also matters because Linux refuses to run a file that is still
    // open for writing.
    int closing = fd->release();
    if (::close(closing) < 0) return base::fail(base::systemError("close " + temporary.native(), errno));
    return place(temporary, target, placement);
  }();
  if (!written) ::unlink(temporary.c_str());
  return written;
}

}  // namespace platform
