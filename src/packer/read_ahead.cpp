/*
 * Hands chunks from a reading thread to a consumer through a ring of slots that both walk in the
 * same order. The thread fills a free slot and marks it filled; next lends it out and frees it on
 * the following call. The mutex guards the filled and stop flags, and a slot with the end or an
 * error is the last.
 */
#include "packer/read_ahead.h"

#include <cstdlib>

namespace packer {

ReadAhead::ReadAhead(base::Reader& input, size_t bufferSize, size_t depth)
    : input_(input), bufferSize_(bufferSize), slots_(depth) {
  for (Slot& s : slots_) {
    s.data = {static_cast<std::byte*>(std::aligned_alloc(4096, bufferSize)), std::free};
  }
  thread_ = std::thread([this] { readLoop(); });
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void ReadAhead::fill(Slot& slot) {
  // Fill the whole buffer where the input allows, so the consumer sees few
  // large chunks.
  slot.size = 0;
  if (!slot.data) {
    slot.error = base::Error("out of memory");
    return;
  }
  while (slot.size < bufferSize_) {
    auto n = input_.read(std::span<std::byte>(slot.data.get() + slot.size, bufferSize_ - slot.size));
    if (!n) {
      slot.error = n.error();
      return;
    }
    if (*n == 0) {
      slot.end = true;
      return;
    }
    slot.size += *n;
  }
}

void ReadAhead::readLoop() {
  for (size_t index = 0;; index = (index + 1) % slots_.size()) {
    Slot& slot = slots_[index];
    {
      std::unique_lock lock(mu_);
      changed_.wait(lock, [&] { return stop_ || !slot.filled; });
      if (stop_) return;
    }
    // Filled without the lock, so the consumer can go on meanwhile; it does not touch this slot
    // until filled is set.
    fill(slot);
    bool last = slot.end || slot.error.has_value();
    {
      std::lock_guard lock(mu_);
      slot.filled = true;
    }
    changed_.notify_all();
    if (last) return;
  }
}

base::Result<std::span<const std::byte>> ReadAhead::next() {
  std::unique_lock lock(mu_);
  if (holding_) {
    Slot& done = slots_[consumerIndex_];
    bool wasLast = done.end || done.error.has_value();
    // The last slot is never freed, so later calls keep returning an empty chunk. With 4-byte
    // buffers, 10 bytes arrive as 4, 4, 2, then empty.
    if (wasLast) return std::span<const std::byte>{};
    done.filled = false;
    consumerIndex_ = (consumerIndex_ + 1) % slots_.size();
    holding_ = false;
    changed_.notify_all();
  }
  Slot& slot = slots_[consumerIndex_];
  changed_.wait(lock, [&] { return slot.filled; });
  holding_ = true;
  if (slot.error) return base::fail(*slot.error);
  return std::span<const std::byte>(slot.data.get(), slot.size);
}

}  // namespace packer
