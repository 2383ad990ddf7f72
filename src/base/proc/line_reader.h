// Reads a child's output pipe line by line, from the caller's own thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/unique_fd.h"

namespace proc {

inline constexpr size_t kMaxLineBytes = 64 * 1024;

// A line longer than the reader's limit; the reader stops there.
inline const base::Error ErrLineTooLong{"line too long"};

class LineReader {
 public:
  LineReader() = default;
  explicit LineReader(base::UniqueFd fd, size_t maxLineBytes = kMaxLineBytes);

  // The next line without its line feed (and without a carriage return
  // before it); nothing at the end of the input. A final line without a line
  // feed is still a line. A line longer than the limit, or a read error,
  // ends the reader: this and every later call return that error.
  [[nodiscard]] base::Result<std::optional<std::string>> readLine();

  // Closes the pipe; a child still writing to it then gets EPIPE rather than
  // blocking on a reader that is gone. Destruction does the same.
  void close() { fd_.reset(); }

  bool open() const { return fd_.valid(); }

 private:
  [[nodiscard]] base::Status fill();
  std::optional<std::string> takeLine();
  // The unfinished line in the buffer can no longer end within the limit.
  bool pendingTooLong() const;

  base::UniqueFd fd_;
  size_t maxLineBytes_ = kMaxLineBytes;
  std::string buffer_;
  size_t start_ = 0;
  bool eof_ = false;
  std::optional<base::Error> error_;
};

}  // namespace proc
