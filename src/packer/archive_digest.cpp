/*
 * Hashes a growing file on a background thread. publish raises the limit ready_ and wakes the
 * thread, which reads and hashes up to it; finish sets the last limit, joins and returns the
 * digest. The mutex guards ready_, complete_ and stop_, while hasher_ and error_ need no lock
 * because finish touches them only after the join.
 */
#include "packer/archive_digest.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/system_error.h"
#include "packer/aligned_buffer.h"

namespace packer {

ArchiveDigest::ArchiveDigest(int fd) : fd_(fd) {
  // Started in the body, when the mutex, condition and flags that run uses are already
  // constructed.
  thread_ = std::thread([this] { run(); });
}

ArchiveDigest::~ArchiveDigest() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ArchiveDigest::publish(uint64_t finalUpTo) {
  {
    std::lock_guard lock(mu_);
    // The limit never moves back, even if a smaller value is published later.
    ready_ = std::max(ready_, finalUpTo);
  }
  changed_.notify_all();
}

base::Result<std::string> ArchiveDigest::finish(uint64_t size) {
  {
    std::lock_guard lock(mu_);
    ready_ = std::max(ready_, size);
    complete_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (error_) return base::fail(base::wrap(*error_, "failed to calculate checksum"));
  auto digest = hasher_.finish();
  if (!digest) return base::fail(base::wrap(digest.error(), "failed to calculate checksum"));
  return digest->hex();
}

void ArchiveDigest::run() {
  AlignedBuffer buffer = alignedBuffer(kAlignedChunk);
  if (!buffer) {
    error_ = base::Error("out of memory");
    return;
  }
  uint64_t hashed = 0;
  for (;;) {
    uint64_t end = 0;
    {
      std::unique_lock lock(mu_);
      changed_.wait(lock, [&] { return stop_ || complete_ || ready_ > hashed; });
      if (stop_) return;
      if (complete_ && ready_ == hashed) return;
      // Copied so that reading and hashing happen without the lock and publish need not wait for
      // them.
      end = ready_;
    }
    if (auto done = hashUpTo(buffer.get(), end, hashed); !done) {
      // Read only by finish, after the join.
      error_ = done.error();
      return;
    }
  }
}

base::Status ArchiveDigest::hashUpTo(std::byte* buffer, uint64_t end, uint64_t& hashed) {
  while (hashed < end) {
    {
      // Checked before each read, so destruction need not wait for the whole published range.
      std::lock_guard lock(mu_);
      if (stop_) return base::ok();
    }
    size_t want = static_cast<size_t>(std::min<uint64_t>(kAlignedChunk, end - hashed));
    // Reads at an explicit offset and leaves the descriptor's file position alone.
    ssize_t n = ::pread(fd_, buffer, want, static_cast<off_t>(hashed));
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::fail(base::systemError("read archive", errno));
    }
    // Without this check a file shorter than its published size would keep the loop running
    // forever.
    if (n == 0) return base::fail("the archive ended at " + std::to_string(hashed) + " bytes");
    hasher_.update(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(buffer), n));
    hashed += static_cast<uint64_t>(n);
  }
  return base::ok();
}

}  // namespace packer
