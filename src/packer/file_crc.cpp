#include "packer/file_crc.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>

#include "packer/aligned_buffer.h"

namespace packer {

FileCrc::FileCrc(const base::File& file, uint64_t from, uint64_t expectedSize, uint64_t minPart)
    : path_(file.path()), expectedSize_(expectedSize) {
  size_t parts = static_cast<size_t>(
      std::clamp<uint64_t>(expectedSize / std::max<uint64_t>(minPart, 1), 1, kMaxThreads));
  uint64_t step = expectedSize / parts;
  parts_.resize(parts);
  for (size_t i = 0; i < parts; ++i) {
    Part& p = parts_[i];
    p.from = from + i * step;
    // The last range reads on to the end, wherever it is by then, so that a
    // file that grew is noticed too.
    p.to = i + 1 == parts ? UINT64_MAX : from + (i + 1) * step;
  }
  int fd = file.fd();
  for (Part& p : parts_) threads_.emplace_back([this, fd, &p] { run(fd, p); });
}

FileCrc::~FileCrc() {
  stop_ = true;
  join();
}

void FileCrc::join() {
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
}

base::Result<FileCrc::Sum> FileCrc::finish() {
  join();
  Sum sum;
  uLong crc = 0;
  bool shortRange = false;
  for (const Part& p : parts_) {
    if (p.error) return base::fail(*p.error);
    // A range that came up short means the file shrank while it was read;
    // the ranges after it then read nothing, and their CRCs mean nothing.
    if (p.to != UINT64_MAX && p.bytes != p.to - p.from) shortRange = true;
    crc = crc32_combine64(crc, p.crc, static_cast<z_off64_t>(p.bytes));
    sum.bytes += p.bytes;
  }
  if (shortRange || sum.bytes != expectedSize_) {
    return base::fail(base::Error(path_.string() + " changed while it was packed"));
  }
  sum.crc = static_cast<uint32_t>(crc);
  return sum;
}

void FileCrc::run(int fd, Part& p) {
  AlignedBuffer buffer = alignedBuffer(kAlignedChunk);
  if (!buffer) {
    p.error = base::Error("out of memory");
    return;
  }
  uint64_t at = p.from;
  while (!stop_ && at < p.to) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(kAlignedChunk, p.to - at));
    ssize_t n = ::pread(fd, buffer.get(), want, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      p.error = base::systemError("read " + path_.string(), errno);
      return;
    }
    if (n == 0) return;
    p.crc = static_cast<uint32_t>(crc32_z(p.crc, reinterpret_cast<const Bytef*>(buffer.get()), n));
    p.bytes += static_cast<uint64_t>(n);
    at += static_cast<uint64_t>(n);
  }
}

}  // namespace packer
