// File work of the managed executable. Nothing is ever written in place:
// every file goes to a fresh temporary name in the folder it belongs to and
// is renamed over its final name once complete, so an interrupted download,
// install or copy never leaves a truncated executable where it would run.
//
// A staged update has a record beside it ("<staged>.sha256") holding the
// digest it was verified against; the staged file is checked against the
// record again before it is installed.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace ytdlpupdate {

namespace fs = std::filesystem;

// The security check of downloaded and staged executables.
inline const base::Error ErrSecurityCheckFailed{
    "security check failed - the downloaded file may be corrupted. Please try again"};

// Temporary files of ours start with this, so that leftovers of a killed
// process can be found and removed.
inline constexpr std::string_view kTempPrefix = ".yt-dlp.tmp-";

// A new file "<kTempPrefix><random>" in a folder, created exclusively with
// mode 0600. Removed when destroyed, unless it was moved into place.
class TempFile {
 public:
  [[nodiscard]] static base::Result<TempFile> create(const fs::path& folder);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  const fs::path& path() const { return path_; }

  [[nodiscard]] base::Status write(std::string_view bytes);
  // Flushes the bytes to disk, sets `mode` and closes the file.
  [[nodiscard]] base::Status finish(mode_t mode);
  // Renames the finished file over `target` and makes the rename durable.
  [[nodiscard]] base::Status moveTo(const fs::path& target);

 private:
  TempFile(fs::path path, int fd) : path_(std::move(path)), fd_(fd) {}

  fs::path path_;
  int fd_ = -1;
  bool moved_ = false;
};

// Writes `bytes` to `target` through a temporary file beside it.
[[nodiscard]] base::Status writeFileAtomically(const fs::path& target, std::string_view bytes, mode_t mode);

// Makes the entries of `folder` (renames, removals) durable.
[[nodiscard]] base::Status syncFolder(const fs::path& folder);

// mkdir -p with mode 0700 for the folders it makes.
[[nodiscard]] base::Status createFolder(const fs::path& folder);

fs::path digestRecordPath(const fs::path& staged);
[[nodiscard]] base::Status writeDigestRecord(const fs::path& staged, std::string_view hexDigest);
[[nodiscard]] base::Result<std::string> readDigestRecord(const fs::path& staged);

// ErrSecurityCheckFailed unless the file's SHA-256 is `expectedHex` (compared
// trimmed and in lower case); a read error as it is.
[[nodiscard]] base::Status verifySha256(const fs::path& file, std::string_view expectedHex);

// Verifies a staged file against its record; a missing or unreadable record
// fails the check too.
[[nodiscard]] base::Status verifyStaged(const fs::path& staged);

// Removes the staged file and its record; failures are ignored.
void removeStaged(const fs::path& staged);

// Removes temporary files a killed process left in `folder`: ours, and the
// partial copies of `installedName` that the carried-copy writer makes.
void removeLeftoverTempFiles(const fs::path& folder, std::string_view installedName);

// Whether `path` names a regular file (following symbolic links).
bool isRegularFile(const fs::path& path);

}  // namespace ytdlpupdate
