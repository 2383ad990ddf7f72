/*
 * Puts files in place by way of temporary ones and guards a staged executable with a digest
 * record. A TempFile goes through create, write, finish and moveTo in that order; until moveTo has
 * renamed it, its destructor deletes it. writeFileAtomically runs these four steps in one call,
 * and the digest record is written that way. verifyStaged later reads the record back and hashes
 * the staged file against it. Temporary files are made in the target's own folder because rename
 * works only within one file system.
 */
#include "ytdlpupdate/staging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "base/hash.h"
#include "base/strings.h"
#include "base/system_error.h"

namespace ytdlpupdate {

namespace {

// Ample for a record of 64 hex digits, two spaces, a file name and a line end, so readDigestRecord
// needs only one read.
constexpr size_t kMaxRecordBytes = 4096;

base::Error fileError(std::string_view operation, const fs::path& path, int code) {
  return base::systemError(std::string(operation) + " " + path.string(), code);
}

}  // namespace

base::Result<TempFile> TempFile::create(const fs::path& folder) {
  std::string pattern = (folder / (std::string(kTempPrefix) + "XXXXXX")).string();
  // mkostemp replaces the X's in the string itself, so afterwards `pattern` holds the real name.
  // O_CLOEXEC keeps the descriptor out of programs started meanwhile, which would otherwise hold
  // the executable open for writing.
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return base::fail(fileError("create temporary file in", folder, errno));
  return TempFile(fs::path(pattern), fd);
}

// The source is left with no descriptor and marked as moved, so its destructor neither closes nor
// deletes what now belongs to this object.
TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      moved_(std::exchange(other.moved_, true)) {}

TempFile::~TempFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!moved_ && !path_.empty()) ::unlink(path_.c_str());
}

base::Status TempFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::fail(fileError("write", path_, errno));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return base::ok();
}

// Syncing and setting the mode need the open descriptor, so closing comes last. fd_ is cleared
// before close, so the destructor doesn't close the same number again when close fails.
base::Status TempFile::finish(mode_t mode) {
  if (::fsync(fd_) != 0) return base::fail(fileError("sync", path_, errno));
  if (::fchmod(fd_, mode) != 0) return base::fail(fileError("chmod", path_, errno));
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return base::fail(fileError("close", path_, errno));
  return base::ok();
}

base::Status TempFile::moveTo(const fs::path& target) {
  if (::rename(path_.c_str(), target.c_str()) != 0) {
    return base::fail(base::systemError("rename " + path_.string() + " " + target.string(), errno));
  }
  // Set before the folder is synced: if that sync fails the caller gets the error, but the target
  // is already in place.
  moved_ = true;
  return syncFolder(target.parent_path());
}

base::Status writeFileAtomically(const fs::path& target, std::string_view bytes, mode_t mode) {
  base::Result<TempFile> file = TempFile::create(target.parent_path());
  if (!file) return std::unexpected(file.error());
  if (auto written = file->write(bytes); !written) return written;
  if (auto finished = file->finish(mode); !finished) return finished;
  return file->moveTo(target);
}

base::Status syncFolder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return base::fail(fileError("open", folder, errno));
  int synced = ::fsync(fd);
  // Saved at once, because close may overwrite errno.
  int code = errno;
  ::close(fd);
  if (synced != 0) return base::fail(fileError("sync", folder, code));
  return base::ok();
}

base::Status createFolder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return base::ok();
  fs::path partial;
  // For "/a/b" this tries "/", "/a" and "/a/b" in turn. EEXIST also comes back for a plain file,
  // which is why the result is checked once more after the loop.
  for (const fs::path& part : folder) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
      return base::fail(fileError("mkdir", partial, errno));
  }
  if (!fs::is_directory(folder, ec)) return base::fail(fileError("mkdir", folder, ENOTDIR));
  return base::ok();
}

fs::path digestRecordPath(const fs::path& staged) {
  fs::path record = staged;
  record += ".sha256";
  return record;
}

base::Status writeDigestRecord(const fs::path& staged, std::string_view hexDigest) {
  std::string line = std::string(hexDigest) + "  " + staged.filename().string() + "\n";
  return writeFileAtomically(digestRecordPath(staged), line, 0600);
}

base::Result<std::string> readDigestRecord(const fs::path& staged) {
  fs::path record = digestRecordPath(staged);
  int fd = ::open(record.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::fail(fileError("open", record, errno));
  char buffer[kMaxRecordBytes];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  int code = errno;
  ::close(fd);
  if (n < 0) return base::fail(fileError("read", record, code));
  std::string_view text(buffer, static_cast<size_t>(n));
  // Takes the text before the first blank: "ab12  name\n" gives "ab12". Without a blank the whole
  // text counts as the digest.
  std::string digest(base::trimSpace(text.substr(0, text.find_first_of(" \t\n"))));
  if (digest.empty()) return base::fail("empty digest record " + record.string());
  return digest;
}

base::Status verifySha256(const fs::path& file, std::string_view expectedHex) {
  base::Result<base::FileDigest> digest = base::hashFile(base::HashAlgorithm::kSha256, file);
  if (!digest) return std::unexpected(digest.error());
  if (digest->digest.hex() != base::toLowerAscii(base::trimSpace(expectedHex))) {
    return base::fail(ErrSecurityCheckFailed);
  }
  return base::ok();
}

base::Status verifyStaged(const fs::path& staged) {
  base::Result<std::string> expected = readDigestRecord(staged);
  if (!expected) {
    // Given the identity of a failed check so that installStaged discards a staged file without a
    // readable record.
    return base::fail(
        base::Error::withIdentity(ErrSecurityCheckFailed.text(), ErrSecurityCheckFailed, {expected.error()}));
  }
  return verifySha256(staged, *expected);
}

void removeStaged(const fs::path& staged) {
  ::unlink(staged.c_str());
  ::unlink(digestRecordPath(staged).c_str());
}

void removeLeftoverTempFiles(const fs::path& folder, std::string_view installedName) {
  std::string partialCopy = std::string(installedName) + ".partial-";
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.starts_with(kTempPrefix) || name.starts_with(partialCopy)) ::unlink(it->path().c_str());
  }
}

bool isRegularFile(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace ytdlpupdate
