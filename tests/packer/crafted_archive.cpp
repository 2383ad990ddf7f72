/*
 * Builds zip or tar files entry by entry with libarchive, and lists a folder so tests can check
 * what was extracted. Names and link targets go in as given, and entries keep the order of the
 * list, so a test can repeat a name or put an entry after a refused one.
 */
#include "packer/crafted_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <stdexcept>

namespace packer::testing {

void writeArchive(const std::filesystem::path& path, Form form, const std::vector<CraftedEntry>& entries) {
  archive* a = archive_write_new();
  if (form == Form::kZip) {
    archive_write_set_format_zip(a);
    archive_write_zip_set_compression_store(a);
  } else {
    archive_write_set_format_pax_restricted(a);
  }
  if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) throw std::runtime_error("open archive");
  for (const CraftedEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    // Default mode for files and links; the directory case below replaces it with 0755.
    archive_entry_set_perm(entry, 0644);
    switch (e.kind) {
      case CraftedEntry::Kind::kFile:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The size has to be known before the header is written, because a tar header precedes its
        // data and states its length.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        break;
      case CraftedEntry::Kind::kDirectory:
        archive_entry_set_filetype(entry, AE_IFDIR);
        archive_entry_set_perm(entry, 0755);
        break;
      case CraftedEntry::Kind::kSymlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.linkTarget.c_str());
        break;
    }
    if (archive_write_header(a, entry) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
    if (!e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

std::vector<std::string> listFolder(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  // Directory iteration has no fixed order, hence the sort below. Subfolders are named but not
  // entered.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace packer::testing
