/*
 * Writes zip archives through a ZipWriter and extracts them with libarchive. create returns a new
 * packer that owns the writer, and pack, close and checksum work on that one. pack needs a packer
 * that holds a writer, whereas close and checksum also accept one without. unpack touches no
 * member, so a default-constructed packer will do.
 */
#include "packer/zip_packer.h"

#include "packer/archive_handle.h"
#include "packer/entry_name.h"

namespace packer {
base::Result<std::unique_ptr<Packer>> ZipPacker::create(const std::filesystem::path& path,
                                                        const PackageOptions& options) {
  auto w = ZipWriter::create(path, options.checksum);
  if (!w) return base::fail(w.error());
  return std::make_unique<ZipPacker>(std::move(*w));
}

// The stated size is not used: the entry records what was written.
base::Status ZipPacker::pack(std::string_view name, base::Reader& data, int64_t /*size*/) {
  return w_->add(name, data);
}

base::Status ZipPacker::close() {
  if (!w_) return base::ok();
  return w_->close();
}

std::optional<Checksum> ZipPacker::checksum() const {
  if (!w_) return std::nullopt;
  return w_->checksum();
}

base::Status ZipPacker::unpack(const std::filesystem::path& archivePath, int destinationFd) {
  detail::ReadArchive reader(archive_read_new());
  // The seekable reader walks the central directory, which is what every
  // other zip tool trusts too.
  archive_read_support_format_zip_seekable(reader.get());
  archive_read_set_options(reader.get(), "zip:hdrcharset=UTF-8");
  if (archive_read_open_filename(reader.get(), archivePath.c_str(), detail::kCopyBufferSize) != ARCHIVE_OK) {
    return base::fail(detail::archiveError(reader.get()));
  }
  for (;;) {
    archive_entry* entry = nullptr;
    int rc = archive_read_next_header(reader.get(), &entry);
    if (rc == ARCHIVE_EOF) return base::ok();
    // ARCHIVE_WARN still delivers a usable entry, so only worse results end the extraction.
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return base::fail(detail::archiveError(reader.get()));
    const char* raw = archive_entry_pathname_utf8(entry);
    if (!raw) raw = archive_entry_pathname(entry);
    // string_view must not be built from a null pointer, so an entry without a name goes to the
    // check below as an empty one.
    std::string_view name = raw ? raw : "";
    if (auto v = validateIncomingFile(name, archive_entry_filetype(entry) == AE_IFDIR); !v) return v;
    if (auto x = detail::extractEntry(reader.get(), destinationFd, name); !x) return x;
  }
}

}  // namespace packer
