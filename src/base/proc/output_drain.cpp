/*
 * Collects two pipes into strings on one thread, which polls both together with an eventfd. The
 * constructor makes the pipes non-blocking and starts the thread. run() then loops until both
 * pipes have ended or finish() writes to the eventfd, and calls the callback last. No lock guards
 * the texts or the read error, so other threads may read them only after join().
 */
#include "base/proc/output_drain.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cassert>

#include "base/system_error.h"

namespace proc::detail {
namespace {

constexpr size_t kReadChunk = 64 * 1024;

void setNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

OutputDrain::OutputDrain(base::UniqueFd standardOutput, base::UniqueFd standardError,
                         std::function<void()> onFinished)
    : onFinished_(std::move(onFinished)) {
  streams_[0].fd = std::move(standardOutput);
  streams_[1].fd = std::move(standardError);
  for (auto& source : streams_) {
    if (source.fd) setNonBlocking(source.fd.get());
  }
  wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  // Without a wake-up descriptor finish() cannot interrupt the wait; the
  // drain then still ends with the pipes.
  thread_ = std::jthread([this] { run(); });
}

OutputDrain::~OutputDrain() {
  finish();
  join();
}

void OutputDrain::finish() {
  if (!wake_) return;
  uint64_t one = 1;
  // The counter cannot overflow from our few calls; a failed write leaves
  // the drain waiting for the pipes' end, which is still correct.
  [[maybe_unused]] ssize_t n = ::write(wake_.get(), &one, sizeof one);
}

void OutputDrain::join() {
  if (thread_.joinable()) thread_.join();
}

bool OutputDrain::readAvailable(Source& source) {
  char chunk[kReadChunk];
  while (true) {
    ssize_t n = ::read(source.fd.get(), chunk, sizeof chunk);
    if (n > 0) {
      source.text.append(chunk, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The pipe is empty but a writer still holds it open, so the descriptor stays for the next
    // poll.
    if (n < 0 && errno == EAGAIN) return true;
    if (n < 0 && !readError_) readError_ = base::systemError("read output", errno);
    // End of input and a read error both close the descriptor, which is how run() sees that this
    // stream is done.
    source.fd.reset();
    return false;
  }
}

void OutputDrain::run() {
  bool finishing = false;
  while (!finishing && (streams_[0].fd || streams_[1].fd)) {
    pollfd fds[3];
    // A null entry marks the wake-up slot: with one pipe left, index 0 is that pipe and index 1
    // the eventfd.
    Source* sources[3] = {};
    nfds_t count = 0;
    for (auto& source : streams_) {
      if (!source.fd) continue;
      fds[count] = {source.fd.get(), POLLIN, 0};
      sources[count++] = &source;
    }
    if (wake_) fds[count++] = {wake_.get(), POLLIN, 0};
    int ready = ::poll(fds, count, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      if (!readError_) readError_ = base::systemError("poll output", errno);
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (sources[i]) {
        readAvailable(*sources[i]);
      } else {
        finishing = true;
      }
    }
  }
  // After finish() or a failed poll a pipe may still be open; what it already holds is read here.
  for (auto& source : streams_) {
    if (source.fd) readAvailable(source);
  }
  if (onFinished_) onFinished_();
}

}  // namespace proc::detail
