#include "packer/tar_packer.h"

#include <fmt/format.h>

#include "packer/entry_name.h"

namespace packer {

base::Result<std::unique_ptr<Packer>> TarPacker::create(const std::filesystem::path& path,
                                                        const PackageOptions& /*options*/) {
  // Restricted pax: plain ustar headers unless an entry needs more (a size
  // past 8 GiB, a long or non-ASCII name).
  auto w = detail::openWriter(path, archive_write_set_format_pax_restricted);
  if (!w) return base::fail(w.error());
  return std::make_unique<TarPacker>(std::move(*w));
}

base::Status TarPacker::checkPreviousEntry() const {
  if (missing_ > 0) return base::fail(fmt::format("missed writing {} bytes", missing_));
  return base::ok();
}

base::Status TarPacker::pack(std::string_view name, base::Reader& data, int64_t size) {
  archive* a = w_->writer.get();
  std::string header = "failed to write header for item " + std::string(name);
  if (auto prev = checkPreviousEntry(); !prev) return base::fail(base::wrap(prev.error(), header));
  detail::Entry entry = detail::fileEntry(name);
  archive_entry_set_size(entry.get(), size);
  if (archive_write_header(a, entry.get()) != ARCHIVE_OK) {
    return base::fail(base::wrap(detail::archiveError(a), header));
  }
  missing_ = size;
  bool truncated = false;
  auto copied = detail::copyIntoEntry(a, data, truncated);
  if (!copied) return base::fail(base::wrap(copied.error(), "failed to pack item"));
  missing_ = size - *copied;
  if (truncated) return base::fail("failed to pack item: write too long");
  // A short entry fails at the next header or at close, as the writer
  // would otherwise pad it with zeros.
  if (missing_ == 0 && archive_write_finish_entry(a) != ARCHIVE_OK) {
    return base::fail(base::wrap(detail::archiveError(a), "failed to pack item"));
  }
  return base::ok();
}

base::Status TarPacker::close() {
  if (!w_) return base::ok();
  if (auto prev = checkPreviousEntry(); !prev) return prev;
  return detail::closeWriter(*w_);
}

base::Status TarPacker::unpack(const std::filesystem::path& archivePath, int destinationFd) {
  detail::ReadArchive reader(archive_read_new());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_filename(reader.get(), archivePath.c_str(), detail::kCopyBufferSize) != ARCHIVE_OK) {
    return base::fail(detail::archiveError(reader.get()));
  }
  for (;;) {
    archive_entry* entry = nullptr;
    int rc = archive_read_next_header(reader.get(), &entry);
    if (rc == ARCHIVE_EOF) return base::ok();
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
      return base::fail(base::wrap(detail::archiveError(reader.get()), "failed to read tar header"));
    }
    const char* raw = archive_entry_pathname_utf8(entry);
    if (!raw) raw = archive_entry_pathname(entry);
    std::string_view name = raw ? raw : "";
    if (auto v = validateIncomingTarFile(name, archive_entry_filetype(entry) == AE_IFDIR); !v) return v;
    // Links and other kinds become ordinary files holding whatever data
    // the entry carries; nothing is ever created as a link.
    if (auto x = detail::extractEntry(reader.get(), destinationFd, name); !x) return x;
  }
}

}  // namespace packer
