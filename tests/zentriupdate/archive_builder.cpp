/*
 * Turns a list of entry descriptions into a zip or a gzip-compressed tar through libarchive. Each
 * entry gets a header and, where it has content, its data; names and link targets are passed on
 * unchecked, so hostile archives can be built on purpose. Failures are reported through fatal
 * GoogleTest assertions, which return from writeArchive but not from its caller.
 */
#include "zentriupdate/archive_builder.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <memory>

namespace testing_support {

void writeArchive(const std::filesystem::path& path, ArchiveFormat format,
                  const std::vector<ArchiveEntry>& entries) {
  // Owned by a unique_ptr because a failed ASSERT returns early and would otherwise leak the
  // writer.
  std::unique_ptr<archive, int (*)(archive*)> writer(archive_write_new(), archive_write_free);
  if (format == ArchiveFormat::zip) {
    archive_write_set_format_zip(writer.get());
  } else {
    archive_write_set_format_pax_restricted(writer.get());
    archive_write_add_filter_gzip(writer.get());
  }
  ASSERT_EQ(archive_write_open_filename(writer.get(), path.c_str()), ARCHIVE_OK)
      << archive_error_string(writer.get());
  for (const ArchiveEntry& e : entries) {
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.name.c_str());
    archive_entry_set_perm(entry.get(), e.mode);
    switch (e.kind) {
      case ArchiveEntry::Kind::file:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        // The size has to be known before the header is written, as the tar header carries it
        // ahead of the data.
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.content.size()));
        break;
      case ArchiveEntry::Kind::folder:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        break;
      case ArchiveEntry::Kind::symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), e.target.c_str());
        break;
      case ArchiveEntry::Kind::hardlink:
        // A hard link is a regular entry with a link target, and no content size is set for it.
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_hardlink(entry.get(), e.target.c_str());
        break;
    }
    ASSERT_EQ(archive_write_header(writer.get(), entry.get()), ARCHIVE_OK)
        << archive_error_string(writer.get());
    if (!e.content.empty()) {
      ASSERT_EQ(archive_write_data(writer.get(), e.content.data(), e.content.size()),
                static_cast<la_ssize_t>(e.content.size()));
    }
  }
  // Closing writes the archive's end and flushes the compressor, which can still fail. The deleter
  // would close it too, but its result goes unseen.
  ASSERT_EQ(archive_write_close(writer.get()), ARCHIVE_OK) << archive_error_string(writer.get());
}

}  // namespace testing_support
