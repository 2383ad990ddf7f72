/*
 * Lays out a zip archive by absolute offsets: each entry is a local header followed by its stored
 * data, and the central directory comes after the last entry. end_ is where the next entry begins;
 * it and entries_ change only once an entry is complete. File sources go through copyFile, other
 * readers through copyStream. The digest may be told only of bytes that are final, which decides
 * whether an entry's CRC-32 is computed before its data is copied or patched into the header
 * afterwards. close comes last, since it writes the directory from entries_.
 */
#include "packer/zip_writer.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <optional>

#include "packer/aligned_buffer.h"
#include "packer/file_crc.h"

namespace packer {
namespace {

constexpr uint32_t kLocalHeaderSig = 0x04034b50;
constexpr uint32_t kCentralHeaderSig = 0x02014b50;
constexpr uint32_t kZip64EndSig = 0x06064b50;
constexpr uint32_t kZip64LocatorSig = 0x07064b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint16_t kVersionZip64 = 45;
// The high byte 3 stands for Unix, so that readers take the upper half of an entry's external
// attributes as a Unix file mode.
constexpr uint16_t kMadeByUnix = (3 << 8) | kVersionZip64;
constexpr uint16_t kFlagUtf8Names = 1 << 11;
constexpr uint16_t kExtraZip64 = 0x0001;
constexpr uint16_t kExtraTimestamp = 0x5455;
// Padding that puts an entry's data on an aligned offset; readers skip
// extra fields they do not know.
constexpr uint16_t kExtraAlignment = 0xd935;
// Data that starts on such a boundary is copied by the kernel in large
// pages, a third faster than data at an odd offset.
constexpr uint64_t kDataAlignment = 32 * 1024;
// Files below 1 MiB get no padding, as it can add about 32 KiB to an entry.
constexpr int64_t kAlignFrom = 1 << 20;
constexpr uint32_t kMax32 = 0xffffffff;
constexpr uint16_t kMax16 = 0xffff;
// Steps of the kernel copy while the digest follows it.
constexpr size_t kFollowedCopyStep = size_t{8} << 20;

// Where the CRC-32 and the ZIP64 sizes sit in a local header.
constexpr size_t kLocalCrcAt = 14;
// The CRC-32 follows the 4-byte signature and five 2-byte fields: 4 + 5 * 2 = 14. With three
// 4-byte fields and two 2-byte lengths after that, the fixed part ends at 14 + 12 + 4 = 30.
constexpr size_t kLocalFixedSize = 30;

// Builds zip records in little-endian order whatever the host's byte order, since the bytes are
// split off by shifts. For example, u32(0x04034b50) appends 50 4b 03 04.
class Bytes {
 public:
  Bytes& u16(uint16_t v) {
    out_.push_back(static_cast<char>(v & 0xff));
    out_.push_back(static_cast<char>(v >> 8));
    return *this;
  }
  Bytes& u32(uint32_t v) {
    return u16(static_cast<uint16_t>(v & 0xffff)).u16(static_cast<uint16_t>(v >> 16));
  }
  Bytes& u64(uint64_t v) {
    return u32(static_cast<uint32_t>(v & kMax32)).u32(static_cast<uint32_t>(v >> 32));
  }
  Bytes& text(std::string_view s) {
    out_.append(s);
    return *this;
  }
  const std::string& str() const { return out_; }
  size_t size() const { return out_.size(); }

 private:
  std::string out_;
};

uint32_t crcOf(uint32_t crc, const std::byte* data, size_t n) {
  return static_cast<uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(data), n));
}

// Packs local time into the two 16-bit DOS fields. Seconds are halved to fit 5 bits, so 13:45:31
// becomes (13 << 11) | (45 << 5) | 15 = 28079 and reads back as 13:45:30. tm_year counts from
// 1900, hence 80 for 1980.
void dosTimeOf(time_t t, uint16_t& dosTime, uint16_t& dosDate) {
  std::tm tm{};
  localtime_r(&t, &tm);
  if (tm.tm_year < 80) {
    dosTime = 0;
    dosDate = (1 << 5) | 1;  // 1980-01-01, the earliest a zip can say
    return;
  }
  dosTime = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  dosDate = static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

// Errors that mean the kernel can't copy between these two files, not that the copy itself broke;
// copyFile then carries on with plain reads and writes.
bool kernelCopyUnsupported(int err) {
  return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF || err == EPERM;
}

}  // namespace

base::Result<ZipWriter> ZipWriter::create(const std::filesystem::path& path, bool digest) {
  // Opened for reading as well, because the digest reads the archive back through this descriptor.
  auto file = base::File::open(path, O_RDWR | O_CREAT | O_TRUNC, 0666);
  if (!file) return base::fail(file.error());
  return ZipWriter(std::move(*file), digest);
}

ZipWriter::ZipWriter(base::File file, bool digest) : file_(std::move(file)) {
  if (digest) digest_ = std::make_unique<ArchiveDigest>(file_.fd());
}

// Writes all the bytes at an explicit offset, going on after short writes and interrupted calls.
// The file position is not used, so patching an earlier header does not disturb where later data
// goes.
base::Status ZipWriter::writeAt(uint64_t offset, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::pwrite(file_.fd(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::fail(base::systemError("write " + file_.path().string(), errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
    offset += static_cast<uint64_t>(n);
  }
  return base::ok();
}

base::Result<uint64_t> ZipWriter::restOf(base::File& source) {
  auto start = source.seek(0, base::Whence::kCurrent);
  if (!start) return base::fail(start.error());
  auto size = source.size();
  if (!size) return base::fail(size.error());
  // A position past the end counts as nothing left; the difference would otherwise be negative and
  // turn into a huge unsigned size.
  return *size > *start ? static_cast<uint64_t>(*size - *start) : 0;
}

// Copies from the source's current position to its end, by copy_file_range until the kernel
// refuses and then by pread and pwrite. Both ways advance the same `in` and `out`, so a switch
// midway resumes at the first byte not yet copied. Without crcBeside the returned crc stays 0, and
// the caller must already have the real one.
base::Result<ZipWriter::Copied> ZipWriter::copyFile(base::File& source, uint64_t to, bool crcBeside) {
  auto start = source.seek(0, base::Whence::kCurrent);
  if (!start) return base::fail(start.error());
  auto expected = restOf(source);
  if (!expected) return base::fail(expected.error());
  std::optional<FileCrc> crc;
  if (crcBeside) crc.emplace(source, static_cast<uint64_t>(*start), *expected);
  // Without the CRC beside it, the entry's header is already final, and the
  // digest may follow the copy as it goes.
  ArchiveDigest* follow = crcBeside ? nullptr : digest_.get();
  // Steps of 8 MiB let the digest hear of progress during a large copy; with nobody following,
  // each call may take up to 1 GiB.
  const size_t step = follow ? kFollowedCopyStep : size_t{1} << 30;
  loff_t in = *start;
  loff_t out = static_cast<loff_t>(to);
  bool kernel = true;
  AlignedBuffer buffer;
  for (;;) {
    if (kernel) {
      ssize_t n = ::copy_file_range(source.fd(), &in, file_.fd(), &out, step, 0);
      if (n > 0) {
        if (follow) follow->publish(static_cast<uint64_t>(out));
        continue;
      }
      if (n == 0) break;
      if (errno == EINTR) continue;
      if (!kernelCopyUnsupported(errno))
        return base::fail(base::systemError("copy " + source.path().string(), errno));
      kernel = false;
      buffer = alignedBuffer(kAlignedChunk);
      if (!buffer) return base::fail("out of memory");
    }
    ssize_t n = ::pread(source.fd(), buffer.get(), kAlignedChunk, in);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::fail(base::systemError("read " + source.path().string(), errno));
    }
    if (n == 0) break;
    auto w = writeAt(static_cast<uint64_t>(out), std::string_view(reinterpret_cast<char*>(buffer.get()), n));
    if (!w) return base::fail(w.error());
    in += n;
    out += n;
    if (follow) follow->publish(static_cast<uint64_t>(out));
  }
  Copied c{static_cast<uint64_t>(out) - to, 0};
  if (crc) {
    auto sum = crc->finish();
    if (!sum) return base::fail(sum.error());
    c.crc = sum->crc;
  }
  // A file that shrank or grew since the entry began would not match what
  // its header and the manifest say.
  if (c.size != *expected) return base::fail(source.path().string() + " changed while it was packed");
  // The copy worked with explicit offsets and left the source's position alone, so it is moved
  // here to where ordinary reading would have ended.
  if (auto moved = source.seek(in, base::Whence::kStart); !moved) return base::fail(moved.error());
  return c;
}

// Handles sources that are not files: the size is known only when a read returns 0, and the CRC-32
// is carried from chunk to chunk. Nothing is published to the digest here, as the header still
// lacks its CRC-32 and sizes.
base::Result<ZipWriter::Copied> ZipWriter::copyStream(base::Reader& source, uint64_t to) {
  AlignedBuffer buffer = alignedBuffer(kAlignedChunk);
  if (!buffer) return base::fail("out of memory");
  Copied c;
  for (;;) {
    auto n = source.read(std::span<std::byte>(buffer.get(), kAlignedChunk));
    if (!n) return base::fail(n.error());
    if (*n == 0) return c;
    c.crc = crcOf(c.crc, buffer.get(), *n);
    auto w = writeAt(to + c.size, std::string_view(reinterpret_cast<char*>(buffer.get()), *n));
    if (!w) return base::fail(w.error());
    c.size += *n;
  }
}

// Returns the whole size of the padding field, or 0 for none. With end_ at 0 and a 5-byte name,
// unpadded is 30 + 5 + 20 + 9 = 64; the field's own 6 bytes bring the data to 70, so 6 + 32698 =
// 32704 is returned and the data starts at 64 + 32704 = 32768.
size_t ZipWriter::alignmentPadding(size_t unpadded, base::Reader& data) const {
  auto* file = dynamic_cast<base::File*>(&data);
  if (!file) return 0;
  auto size = file->size();
  if (!size || *size < kAlignFrom) return 0;
  uint64_t dataAt = end_ + unpadded + 4 + 2;
  // The outer remainder covers data that is already aligned: it adds 0 instead of another 32768,
  // leaving just the 6 bytes.
  return 4 + 2 + static_cast<size_t>((kDataAlignment - dataAt % kDataAlignment) % kDataAlignment);
}

// The header has the same length whether or not the CRC-32 and sizes are known, so add can put the
// data right behind it and fill them in later without moving anything.
ZipWriter::LocalHeader ZipWriter::localHeader(const Entry& e, base::Reader& data) const {
  // The 32-bit size fields say "see ZIP64"; the ZIP64 record holds the
  // sizes, filled in afterwards when they are not known yet.
  size_t unpadded = kLocalFixedSize + e.name.size() + (4 + 16) + (4 + 5);
  size_t padding = alignmentPadding(unpadded, data);
  Bytes header;
  header.u32(kLocalHeaderSig).u16(kVersionZip64).u16(kFlagUtf8Names).u16(0).u16(e.dosTime).u16(e.dosDate);
  header.u32(e.crc).u32(kMax32).u32(kMax32);
  header.u16(static_cast<uint16_t>(e.name.size()))
      .u16(static_cast<uint16_t>(unpadded - kLocalFixedSize - e.name.size() + padding));
  header.text(e.name);
  size_t zip64At = header.size();
  // The original and the stored size are equal because nothing is compressed.
  header.u16(kExtraZip64).u16(16).u64(e.size).u64(e.size);
  // The flag byte 1 says that only the modification time follows, which makes 1 + 4 = 5 bytes.
  header.u16(kExtraTimestamp).u16(5).text(std::string_view("\x01", 1)).u32(e.unixTime);
  if (padding) {
    // The length leaves out the field's 4-byte head, and the alignment value takes 2 more bytes,
    // so padding - 6 zeros remain.
    header.u16(kExtraAlignment).u16(static_cast<uint16_t>(padding - 4)).u16(kDataAlignment);
    header.text(std::string(padding - 6, '\0'));
  }
  return LocalHeader{header.str(), zip64At};
}

base::Status ZipWriter::add(std::string_view name, base::Reader& data) {
  Entry e;
  e.name = std::string(name);
  e.headerOffset = end_;
  time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  e.unixTime = static_cast<uint32_t>(now);
  dosTimeOf(now, e.dosTime, e.dosDate);
  auto packFailure = [](const base::Error& cause) {
    return base::fail(base::wrap(cause, "failed to pack item"));
  };

  // With a digest to compute, a file's CRC-32 is read first, so its header
  // is final before its data and the digest can run beside the copy instead
  // of after the whole entry.
  auto* file = dynamic_cast<base::File*>(&data);
  const bool headerFirst = file != nullptr && digest_ != nullptr;
  if (headerFirst) {
    auto start = file->seek(0, base::Whence::kCurrent);
    if (!start) return packFailure(start.error());
    auto expected = restOf(*file);
    if (!expected) return packFailure(expected.error());
    auto sum = FileCrc(*file, static_cast<uint64_t>(*start), *expected).finish();
    if (!sum) return packFailure(sum.error());
    e.crc = sum->crc;
    e.size = sum->bytes;
  }

  // In the header-first order the entry already holds its final CRC-32 and size; otherwise zeros
  // go out here and are overwritten once the data is in.
  LocalHeader header = localHeader(e, data);
  if (auto w = writeAt(end_, header.bytes); !w) {
    return base::fail(base::wrap(w.error(), "failed to write header for item " + e.name));
  }
  uint64_t dataAt = end_ + header.bytes.size();
  if (headerFirst) {
    digest_->publish(dataAt);
    auto copied = copyFile(*file, dataAt, false);
    if (!copied) return packFailure(copied.error());
    // The file was read once for the CRC-32 and again for the copy. If the two sizes differ, the
    // header already written is wrong for this data.
    if (copied->size != e.size) {
      return packFailure(base::Error(file->path().string() + " changed while it was packed"));
    }
  } else {
    auto copied = file ? copyFile(*file, dataAt, true) : copyStream(data, dataAt);
    if (!copied) return packFailure(copied.error());
    e.crc = copied->crc;
    e.size = copied->size;
    Bytes crc;
    crc.u32(e.crc);
    if (auto w = writeAt(e.headerOffset + kLocalCrcAt, crc.str()); !w) return packFailure(w.error());
    Bytes sizes;
    sizes.u64(e.size).u64(e.size);
    // Skips the ZIP64 field's 2-byte id and 2-byte length to reach its two sizes. With a 5-byte
    // name the field starts at 35 and the sizes at 39.
    if (auto w = writeAt(e.headerOffset + header.zip64At + 4, sizes.str()); !w) return packFailure(w.error());
  }
  end_ = dataAt + e.size;
  // For a stream this is the first the digest hears of the entry, so it must come after both
  // patches to the header.
  if (digest_) digest_->publish(end_);
  entries_.push_back(std::move(e));
  return base::ok();
}

// Once the file is closed, another call does nothing and succeeds.
base::Status ZipWriter::close() {
  if (!file_.isOpen()) return base::ok();
  uint64_t directoryAt = end_;
  Bytes dir;
  for (const Entry& e : entries_) {
    // The comparison includes 0xffffffff itself, because in a 32-bit field that value means "see
    // ZIP64" and can't stand for a real size or offset.
    bool bigSize = e.size >= kMax32;
    bool bigOffset = e.headerOffset >= kMax32;
    Bytes zip64;
    if (bigSize) zip64.u64(e.size).u64(e.size);
    if (bigOffset) zip64.u64(e.headerOffset);
    // The timestamp field takes 9 bytes, and the ZIP64 field a 4-byte head plus only the values
    // whose 32-bit fields are marked, sizes before offset. A large entry at a small offset gives 9
    // + 4 + 16 = 29, a small one at a large offset 9 + 4 + 8 = 21.
    uint16_t extraSize = static_cast<uint16_t>(9 + (zip64.size() ? 4 + zip64.size() : 0));
    dir.u32(kCentralHeaderSig).u16(kMadeByUnix).u16(kVersionZip64).u16(kFlagUtf8Names).u16(0);
    dir.u16(e.dosTime).u16(e.dosDate).u32(e.crc);
    dir.u32(bigSize ? kMax32 : static_cast<uint32_t>(e.size))
        .u32(bigSize ? kMax32 : static_cast<uint32_t>(e.size));
    dir.u16(static_cast<uint16_t>(e.name.size())).u16(extraSize).u16(0).u16(0).u16(0);
    // The upper 16 bits hold the Unix mode: a regular file with permissions 0644.
    dir.u32(0100644u << 16).u32(bigOffset ? kMax32 : static_cast<uint32_t>(e.headerOffset));
    dir.text(e.name);
    if (zip64.size()) dir.u16(kExtraZip64).u16(static_cast<uint16_t>(zip64.size())).text(zip64.str());
    dir.u16(kExtraTimestamp).u16(5).text(std::string_view("\x01", 1)).u32(e.unixTime);
  }
  uint64_t directorySize = dir.size();
  uint64_t count = entries_.size();
  bool zip64End = count >= kMax16 || directorySize >= kMax32 || directoryAt >= kMax32;
  if (zip64End) {
    uint64_t zip64EndAt = directoryAt + directorySize;
    // This length leaves out the signature and the length field itself: 56 - 12 = 44.
    dir.u32(kZip64EndSig).u64(44).u16(kMadeByUnix).u16(kVersionZip64).u32(0).u32(0);
    dir.u64(count).u64(count).u64(directorySize).u64(directoryAt);
    dir.u32(kZip64LocatorSig).u32(0).u64(zip64EndAt).u32(1);
  }
  // Once a ZIP64 end record exists, the count, size and offset below are all marked, even those
  // that would fit, and readers take them from that record.
  uint16_t count16 = zip64End ? kMax16 : static_cast<uint16_t>(count);
  dir.u32(kEndSig).u16(0).u16(0).u16(count16).u16(count16);
  dir.u32(zip64End ? kMax32 : static_cast<uint32_t>(directorySize));
  dir.u32(zip64End ? kMax32 : static_cast<uint32_t>(directoryAt)).u16(0);
  if (auto w = writeAt(directoryAt, dir.str()); !w) return w;
  if (digest_) {
    uint64_t size = directoryAt + dir.size();
    auto hex = digest_->finish(size);
    // Destroyed on success and failure alike before the file is closed, as its thread reads
    // through the file's descriptor.
    digest_.reset();
    if (!hex) return base::fail(hex.error());
    checksum_ = Checksum{static_cast<int64_t>(size), std::move(*hex)};
  }
  return file_.close();
}

}  // namespace packer
