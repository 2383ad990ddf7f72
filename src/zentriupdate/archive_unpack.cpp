/*
 * Walks an archive's entries one by one through libarchive and writes the folders and regular
 * files itself. Each entry's name is first resolved to a path confined to the destination, and
 * just that path is used for writing; links are checked and then skipped. The reader is a forward
 * stream, so an entry's data has to be read before the next header is requested. A refused name or
 * a failed file write ends the walk with that error.
 */
#include "zentriupdate/archive_unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cassert>
#include <memory>
#include <system_error>
#include <vector>

#include "base/file.h"
#include "zentriupdate/entry_path.h"

namespace zentriupdate {

namespace fs = std::filesystem;

namespace {

constexpr size_t kCopyBufferBytes = size_t{1} << 20;
// Whatever an entry asks for, what we write is never set-id, nor writable
// by others; the owner can always read and write it.
constexpr mode_t kFileModeMask = 0755;
constexpr mode_t kFolderMode = 0700;

struct ReadArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ReadArchive = std::unique_ptr<archive, ReadArchiveFree>;

// Call it while the reader is still alive, since libarchive keeps the text inside the archive
// object.
base::Error archiveError(archive* a) {
  const char* text = archive_error_string(a);
  return base::Error(text && *text ? text : "archive error");
}

base::Result<ReadArchive> openArchive(const fs::path& path, AssetKind kind) {
  ReadArchive reader(archive_read_new());
  if (!reader) return base::fail("out of memory");
  // Only the form the name announces: nothing else the library could read
  // is accepted in its place.
  if (kind == AssetKind::zip) {
    archive_read_support_format_zip(reader.get());
  } else {
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
  }
  if (archive_read_open_filename(reader.get(), path.c_str(), kCopyBufferBytes) != ARCHIVE_OK) {
    return base::fail(archiveError(reader.get()));
  }
  return reader;
}

// A folder that already exists is no error, so a folder entry may come after files that were
// unpacked into it.
base::Status makeFolders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return base::fail(base::Error("mkdir " + folder.string() + ": " + ec.message()));
  ::chmod(folder.c_str(), kFolderMode);
  return base::ok();
}

base::Status writeEntryData(archive* reader, const fs::path& target, mode_t perm) {
  // Worked modes: 04777 becomes 0755, and 0444 becomes 0644. O_TRUNC lets a repeated entry name
  // overwrite the earlier contents, and O_NOFOLLOW refuses a symbolic link standing at the
  // target's last part.
  auto out = base::File::open(target, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                              (perm & kFileModeMask) | 0600);
  if (!out) return base::fail(out.error());
  std::vector<std::byte> buffer(kCopyBufferBytes);
  for (;;) {
    // Returns at most a buffer's worth per call, 0 at the end of this entry and a negative value
    // on failure.
    la_ssize_t n = archive_read_data(reader, buffer.data(), buffer.size());
    if (n < 0) return base::fail(archiveError(reader));
    if (n == 0) break;
    if (auto w = out->writeAll(std::span<const std::byte>(buffer.data(), static_cast<size_t>(n))); !w) {
      return base::fail(w.error());
    }
  }
  // The result of closing counts too, because a write error may be reported only then.
  return out->close();
}

// Refuses a link that leads outside the folder; one that stays inside is
// passed over, never created.
base::Status checkLink(archive_entry* entry, const fs::path& folder, std::string_view name) {
  if (const char* hard = archive_entry_hardlink(entry)) {
    return checkLinkTarget(folder, name, hard, LinkKind::hard);
  }
  const char* symbolic = archive_entry_symlink(entry);
  return checkLinkTarget(folder, name, symbolic ? symbolic : "", LinkKind::symbolic);
}

base::Status unpackEntry(archive* reader, archive_entry* entry, const fs::path& folder, AssetKind kind) {
  const char* rawName = archive_entry_pathname(entry);
  std::string_view name = rawName ? rawName : "";
  // A missing name has become "", which resolves to the folder itself and is refused here.
  base::Result<fs::path> target = confinedEntryPath(folder, name);
  if (!target) return base::fail(target.error());

  // A hard link can carry the type of a regular file, so the type alone would let it reach the
  // writing branch below.
  bool isLink = archive_entry_hardlink(entry) != nullptr || archive_entry_filetype(entry) == AE_IFLNK;
  if (isLink) return checkLink(entry, folder, name);
  switch (archive_entry_filetype(entry)) {
    case AE_IFDIR: {
      // For a zip a failure here is dropped; a file below that folder meets it again in its own
      // makeFolders call.
      base::Status made = makeFolders(*target);
      // A zip's folder entries only say what its files' paths say again.
      return kind == AssetKind::zip ? base::ok() : made;
    }
    case AE_IFREG:
      // An archive may list a file without an entry for its folder, so the parents are made here.
      if (auto made = makeFolders(target->parent_path()); !made) return made;
      return writeEntryData(reader, *target, archive_entry_perm(entry));
    default:
      return base::ok();
  }
}

}  // namespace

base::Status unpackArchive(const fs::path& archivePath, AssetKind kind, const fs::path& folder) {
  assert(kind != AssetKind::bare);
  base::Result<ReadArchive> reader = openArchive(archivePath, kind);
  if (!reader) return base::fail(reader.error());
  fs::path root = folder.lexically_normal();
  for (;;) {
    // The entry belongs to the reader and is valid only until the next header is read, so nothing
    // may hold on to it.
    archive_entry* entry = nullptr;
    int rc = archive_read_next_header(reader->get(), &entry);
    if (rc == ARCHIVE_EOF) return base::ok();
    // ARCHIVE_WARN still delivers a usable entry, so the walk goes on.
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return base::fail(archiveError(reader->get()));
    if (auto unpacked = unpackEntry(reader->get(), entry, root, kind); !unpacked) return unpacked;
  }
}

}  // namespace zentriupdate
