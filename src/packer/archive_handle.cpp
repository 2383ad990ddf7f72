/*
 * Moves entry data between readers, libarchive and files. On the writing side openWriter prepares
 * the archive, fileEntry describes an entry, copyIntoEntry streams its content and closeWriter
 * completes the file. extractEntry is the reading counterpart and takes the data of the entry the
 * reader currently stands on. Library failures become errors through archiveError.
 */
#include "packer/archive_handle.h"

#include <chrono>
#include <cstdlib>
#include <vector>

#include "packer/read_ahead.h"

namespace packer::detail {
namespace {

struct AlignedFree {
  void operator()(std::byte* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<std::byte[], AlignedFree>;

// aligned_alloc wants a size that is a multiple of the alignment, which 1 << 20 is for 4096. The
// result is null when memory runs out, so the caller checks it.
Buffer copyBuffer() { return Buffer(static_cast<std::byte*>(std::aligned_alloc(4096, kCopyBufferSize))); }

}  // namespace

base::Error archiveError(archive* a) {
  // libarchive returns null when it has recorded no message, hence the fallback text.
  const char* text = archive_error_string(a);
  return base::Error(text && *text ? text : "archive error");
}

base::Result<OpenWriter> openWriter(const std::filesystem::path& path, int (*setFormat)(archive*)) {
  auto file = base::File::open(path, O_RDWR | O_CREAT | O_TRUNC, 0666);
  if (!file) return base::fail(file.error());
  WriteArchive writer(archive_write_new());
  if (!writer) return base::fail("out of memory");
  if (setFormat(writer.get()) != ARCHIVE_OK ||
      // No blocking: every buffer goes to the file as it comes, so a large
      // entry costs a few large writes instead of many 10 KiB ones.
      archive_write_set_bytes_per_block(writer.get(), 0) != ARCHIVE_OK ||
      archive_write_set_bytes_in_last_block(writer.get(), 1) != ARCHIVE_OK) {
    return base::fail(archiveError(writer.get()));
  }
  // The writer only borrows the descriptor and does not close it, so the File is returned beside
  // it and must stay open until the writer is closed.
  if (archive_write_open_fd(writer.get(), file->fd()) != ARCHIVE_OK)
    return base::fail(archiveError(writer.get()));
  return OpenWriter{std::move(*file), std::move(writer)};
}

Entry fileEntry(std::string_view name) {
  Entry entry(archive_entry_new());
  archive_entry_set_pathname_utf8(entry.get(), std::string(name).c_str());
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  archive_entry_set_perm(entry.get(), 0644);
  auto now = std::chrono::system_clock::now().time_since_epoch();
  // The time is split into whole seconds and the remainder: 12.5 seconds become 12 and 500000000
  // nanoseconds.
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(now);
  archive_entry_set_mtime(entry.get(), secs.count(),
                          std::chrono::duration_cast<std::chrono::nanoseconds>(now - secs).count());
  return entry;
}

base::Result<int64_t> copyIntoEntry(archive* writer, base::Reader& data, bool& truncated) {
  truncated = false;
  ReadAhead chunks(data, kCopyBufferSize, kReadAheadDepth);
  int64_t total = 0;
  for (;;) {
    auto chunk = chunks.next();
    if (!chunk) return base::fail(chunk.error());
    // An empty chunk marks the end of the data.
    if (chunk->empty()) return total;
    la_ssize_t written = archive_write_data(writer, chunk->data(), chunk->size());
    if (written < 0) return base::fail(archiveError(writer));
    total += written;
    // libarchive takes no more than the size declared for an entry. If 10 bytes were declared and
    // the source has 15, the write returns 10, so truncated is set and the total is 10.
    if (static_cast<size_t>(written) < chunk->size()) {
      truncated = true;
      return total;
    }
  }
}

base::Status extractEntry(archive* reader, int dirFd, std::string_view name) {
  // An existing regular file of that name is emptied and overwritten.
  auto out = base::File::openAt(dirFd, std::string(name), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
  if (!out) return base::fail(base::wrap(out.error(), "failed to create destination file"));
  Buffer buffer = copyBuffer();
  if (!buffer) return base::fail("out of memory");
  for (;;) {
    la_ssize_t n = archive_read_data(reader, buffer.get(), kCopyBufferSize);
    if (n < 0) return base::fail(base::wrap(archiveError(reader), "failed to extract file"));
    if (n == 0) break;
    if (auto w = out->writeAll(std::span<const std::byte>(buffer.get(), static_cast<size_t>(n))); !w) {
      return base::fail(base::wrap(w.error(), "failed to extract file"));
    }
  }
  // Closed explicitly because a write failure may show up only here, and a destructor could not
  // report it.
  if (auto c = out->close(); !c) return base::fail(base::wrap(c.error(), "failed to extract file"));
  return base::ok();
}

base::Status closeWriter(OpenWriter& w) {
  // The writer is reset below, so a second call does nothing and succeeds.
  if (!w.writer) return base::ok();
  // Closing writes the archive's trailing data, so it has to come before the file is closed.
  int rc = archive_write_close(w.writer.get());
  base::Status closed =
      rc == ARCHIVE_OK ? base::ok() : base::Status(base::fail(archiveError(w.writer.get())));
  // The error text was copied above, since freeing the writer also frees its message. The file is
  // closed even after a failed archive close, whose error takes precedence.
  w.writer.reset();
  base::Status fileClosed = w.file.close();
  if (!closed) return closed;
  return fileClosed;
}

}  // namespace packer::detail
