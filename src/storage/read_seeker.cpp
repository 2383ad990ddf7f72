/*
 * Forwards reads and seeks, then records the outcome under lock_. The underlying call runs before
 * the lock is taken, so a slow read never holds up a thread sampling the position or error.
 */
#include "storage/read_seeker.h"

#include <mutex>

namespace storage {

base::Result<size_t> ReadSeeker::read(std::span<std::byte> buffer) {
  auto n = rs_.read(buffer);
  std::unique_lock lock(lock_);
  if (!n) {
    // A failed read leaves the position where it was.
    err_ = n.error();
  } else if (*n == 0 && !buffer.empty()) {
    // Zero bytes mean the end only when some were asked for; an empty buffer proves nothing.
    err_ = base::ErrEndOfInput;
  } else {
    n_ += static_cast<int64_t>(*n);
    err_.reset();
  }
  return n;
}

base::Result<int64_t> ReadSeeker::seek(int64_t offset, base::Whence whence) {
  auto pos = rs_.seek(offset, whence);
  std::unique_lock lock(lock_);
  if (!pos) {
    err_ = pos.error();
  } else {
    n_ = *pos;
    err_.reset();
  }
  return pos;
}

int64_t ReadSeeker::N() const {
  std::shared_lock lock(lock_);
  return n_;
}

std::optional<base::Error> ReadSeeker::Err() const {
  std::shared_lock lock(lock_);
  return err_;
}

bool ReadSeeker::atEnd() const {
  std::shared_lock lock(lock_);
  return err_ && base::is(*err_, base::ErrEndOfInput);
}

}  // namespace storage
