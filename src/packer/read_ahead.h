// Reads an input on a thread of its own into a few buffers ahead of the
// consumer, so that reading the next chunk overlaps with checksumming and
// writing the current one: packing then costs about the slower of the two
// instead of their sum.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/reader.h"

namespace packer {

class ReadAhead {
 public:
  // `input` must outlive this object; it is read only by the thread.
  ReadAhead(base::Reader& input, size_t bufferSize, size_t depth);
  // Stops the thread and joins it.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next chunk, valid until the next call; empty at the end of input.
  [[nodiscard]] base::Result<std::span<const std::byte>> next();

 private:
  struct Slot {
    std::unique_ptr<std::byte[], void (*)(void*)> data{nullptr, nullptr};
    size_t size = 0;
    bool filled = false;
    bool end = false;
    std::optional<base::Error> error;
  };

  void readLoop();
  void fill(Slot& slot);

  base::Reader& input_;
  const size_t bufferSize_;
  std::vector<Slot> slots_;
  size_t consumerIndex_ = 0;
  bool holding_ = false;  // the consumer still uses slots_[consumerIndex_]

  std::mutex mu_;
  std::condition_variable changed_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace packer
