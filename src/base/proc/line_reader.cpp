#include "base/proc/line_reader.h"

#include <errno.h>
#include <unistd.h>

#include <cassert>

#include "base/system_error.h"

namespace proc {
namespace {

constexpr size_t kReadChunk = 64 * 1024;

}  // namespace

LineReader::LineReader(base::UniqueFd fd, size_t maxLineBytes)
    : fd_(std::move(fd)), maxLineBytes_(maxLineBytes) {
  assert(maxLineBytes_ > 0);
}

base::Result<std::optional<std::string>> LineReader::readLine() {
  if (error_) return base::fail(*error_);
  while (true) {
    if (auto line = takeLine()) return line;
    if (pendingTooLong()) {
      error_ = base::Error::withIdentity("line longer than " + std::to_string(maxLineBytes_) + " bytes",
                                         ErrLineTooLong);
      buffer_.clear();
      start_ = 0;
      return base::fail(*error_);
    }
    if (eof_) {
      if (start_ == buffer_.size()) return std::optional<std::string>();
      std::string last = buffer_.substr(start_);
      buffer_.clear();
      start_ = 0;
      if (last.ends_with('\r')) last.pop_back();
      return std::optional<std::string>(std::move(last));
    }
    if (auto filled = fill(); !filled) {
      error_ = filled.error();
      return base::fail(*error_);
    }
  }
}

std::optional<std::string> LineReader::takeLine() {
  size_t end = buffer_.find('\n', start_);
  if (end == std::string::npos) return std::nullopt;
  size_t length = end - start_;
  if (length > 0 && buffer_[end - 1] == '\r') --length;
  // A line past the limit is refused even when its line feed already came
  // in the same read.
  if (length > maxLineBytes_) return std::nullopt;
  std::string line = buffer_.substr(start_, length);
  start_ = end + 1;
  return line;
}

bool LineReader::pendingTooLong() const {
  size_t pending = buffer_.size() - start_;
  if (pending <= maxLineBytes_) return false;
  // One byte more is still a line at the limit when it is the carriage
  // return of its line end, the line feed yet to come.
  return pending > maxLineBytes_ + 1 || buffer_.back() != '\r';
}

base::Status LineReader::fill() {
  if (!fd_.valid()) {
    eof_ = true;
    return base::ok();
  }
  if (start_ > 0) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  size_t old = buffer_.size();
  buffer_.resize(old + kReadChunk);
  ssize_t n;
  do {
    n = ::read(fd_.get(), buffer_.data() + old, kReadChunk);
  } while (n < 0 && errno == EINTR);
  int readErrno = errno;
  buffer_.resize(old + (n > 0 ? static_cast<size_t>(n) : 0));
  if (n < 0) return base::fail(base::systemError("read", readErrno));
  if (n == 0) eof_ = true;
  return base::ok();
}

}  // namespace proc
