// The SHA-256 of an archive computed while it is written: a thread of its
// own reads back every byte the writer has declared final and hashes it, so
// the digest costs no pass of its own after the archive is done. Since the
// bytes are read from the archive file itself, the digest is that of the
// package exactly as it lies on disk.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/error.h"
#include "base/hash.h"

namespace packer {

class ArchiveDigest {
 public:
  // `fd` is the archive, open for reading; it must stay open until finish
  // or destruction.
  explicit ArchiveDigest(int fd);
  // Stops the thread and joins it.
  ~ArchiveDigest();
  ArchiveDigest(const ArchiveDigest&) = delete;
  ArchiveDigest& operator=(const ArchiveDigest&) = delete;

  // Bytes [0, finalUpTo) of the archive are written and will not change.
  void publish(uint64_t finalUpTo);
  // The archive is complete at `size` bytes: waits for the thread to hash
  // the rest and answers the digest in lower-case hex.
  [[nodiscard]] base::Result<std::string> finish(uint64_t size);

 private:
  void run();
  [[nodiscard]] base::Status hashUpTo(std::byte* buffer, uint64_t end, uint64_t& hashed);

  const int fd_;
  base::Hasher hasher_{base::HashAlgorithm::kSha256};
  std::mutex mu_;
  std::condition_variable changed_;
  uint64_t ready_ = 0;
  bool complete_ = false;
  bool stop_ = false;
  std::optional<base::Error> error_;
  std::thread thread_;
};

}  // namespace packer
