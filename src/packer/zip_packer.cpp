#include "packer/zip_packer.h"

#include "packer/entry_name.h"

namespace packer {
namespace {

int setStoredZip(archive* a) {
  if (archive_write_set_format_zip(a) != ARCHIVE_OK) return ARCHIVE_FATAL;
  if (archive_write_zip_set_compression_store(a) != ARCHIVE_OK) return ARCHIVE_FATAL;
  return archive_write_set_options(a, "zip:hdrcharset=UTF-8");
}

}  // namespace

base::Result<std::unique_ptr<Packer>> ZipPacker::create(const std::filesystem::path& path) {
  auto w = detail::openWriter(path, setStoredZip);
  if (!w) return base::fail(w.error());
  return std::make_unique<ZipPacker>(std::move(*w));
}

base::Status ZipPacker::pack(std::string_view name, base::Reader& data, int64_t /*size*/) {
  archive* a = w_->writer.get();
  // The size is left unset: the entry records what was written, and the
  // writer then marks it ZIP64 so entries past 4 GiB stay readable.
  detail::Entry entry = detail::fileEntry(name);
  if (archive_write_header(a, entry.get()) != ARCHIVE_OK) {
    return base::fail(base::wrap(detail::archiveError(a), "failed to write header for item " + std::string(name)));
  }
  bool truncated = false;
  auto copied = detail::copyIntoEntry(a, data, truncated);
  if (!copied) return base::fail(base::wrap(copied.error(), "failed to pack item"));
  if (archive_write_finish_entry(a) != ARCHIVE_OK) {
    return base::fail(base::wrap(detail::archiveError(a), "failed to pack item"));
  }
  return base::ok();
}

base::Status ZipPacker::close() {
  if (!w_) return base::ok();
  return detail::closeWriter(*w_);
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
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return base::fail(detail::archiveError(reader.get()));
    const char* raw = archive_entry_pathname_utf8(entry);
    if (!raw) raw = archive_entry_pathname(entry);
    std::string_view name = raw ? raw : "";
    if (auto v = validateIncomingFile(name, archive_entry_filetype(entry) == AE_IFDIR); !v) return v;
    if (auto x = detail::extractEntry(reader.get(), destinationFd, name); !x) return x;
  }
}

}  // namespace packer
