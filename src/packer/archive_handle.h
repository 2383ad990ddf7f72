// Owning handles of libarchive objects and the shared entry plumbing of the
// zip and tar forms.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

#include "base/error.h"
#include "base/file.h"
#include "base/reader.h"

namespace packer::detail {

struct WriteArchiveFree {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct ReadArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct EntryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using WriteArchive = std::unique_ptr<archive, WriteArchiveFree>;
using ReadArchive = std::unique_ptr<archive, ReadArchiveFree>;
using Entry = std::unique_ptr<archive_entry, EntryFree>;

// Entries stream through a buffer of this size: large enough that system
// calls do not dominate, small enough to stay in cache.
inline constexpr size_t kCopyBufferSize = 1 << 20;
// Chunks read ahead of the one being written.
inline constexpr size_t kReadAheadDepth = 4;

// The library's own text for the last failure of `a`.
base::Error archiveError(archive* a);

// An archive file opened for writing (created or truncated, 0666) with a
// writer on it that hands every buffer straight to the file.
struct OpenWriter {
  base::File file;
  WriteArchive writer;
};
[[nodiscard]] base::Result<OpenWriter> openWriter(const std::filesystem::path& path,
                                                  int (*setFormat)(archive*));

// A regular-file entry of `name`, 0644, modified now.
Entry fileEntry(std::string_view name);

// Copies `data` into the current entry; returns the bytes written. Stops
// early, without error, when the writer takes fewer bytes than offered.
[[nodiscard]] base::Result<int64_t> copyIntoEntry(archive* writer, base::Reader& data, bool& truncated);

// Writes the current entry of `reader` to a new file `name` in the folder
// open at `dirFd`, never through a symbolic link.
[[nodiscard]] base::Status extractEntry(archive* reader, int dirFd, std::string_view name);

// Finishes the archive and closes its file; the first failure is returned.
[[nodiscard]] base::Status closeWriter(OpenWriter& w);

}  // namespace packer::detail
