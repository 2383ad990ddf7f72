/*
 * Polls until a process has ended or the checks run out. The watcher settles its method once, when
 * built: a pidfd, an end already known, or a check by process id. Each poll then asks it without
 * blocking, and the pauses go through the given clock, so a fake clock can drive the loop.
 */
#include "zentriupdate/process_wait.h"

#include <errno.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>

#include "base/context.h"
#include "base/unique_fd.h"
#include "platform/process_alive.h"

namespace zentriupdate {

namespace {

using namespace std::chrono_literals;

constexpr int kMaxPolls = 300;
constexpr base::Duration kPollInterval = 100ms;
constexpr base::Duration kSettleTime = 500ms;

// Whether the process still runs, as seen through its pidfd when there is
// one. No pidfd because the process does not exist: it has ended.
class ProcessWatch {
 public:
  explicit ProcessWatch(pid_t pid) : pid_(pid) {
    // A failure other than ESRCH, such as ENOSYS on an older kernel, leaves the descriptor empty,
    // and running() falls back to the process id.
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
      pidfd_ = base::UniqueFd(fd);
    } else if (errno == ESRCH) {
      ended_ = true;
    }
  }

  bool running() {
    if (ended_) return false;
    if (!pidfd_) return platform::processAlive(pid_);
    pollfd watched{.fd = pidfd_.get(), .events = POLLIN, .revents = 0};
    // A pidfd becomes readable when its process ends. The timeout of 0 returns at once, and a
    // failed poll counts as still running.
    int ready = ::poll(&watched, 1, 0);
    return !(ready > 0 && (watched.revents & (POLLIN | POLLHUP | POLLERR)) != 0);
  }

 private:
  pid_t pid_;
  base::UniqueFd pidfd_;
  bool ended_ = false;
};

}  // namespace

base::Status waitForProcessExit(pid_t pid, base::Clock& clock, const base::log::Logger& log) {
  log.info("waiting for process to exit", {{"pid", pid}});
  ProcessWatch watch(pid);
  for (int poll = 0; poll < kMaxPolls; ++poll) {
    if (!watch.running()) {
      // The index equals the number of pauses so far: an end seen on the fourth check, index 3, is
      // logged as 300 ms.
      log.info("process exited", {{"pid", pid}, {"elapsed_ms", poll * 100}});
      (void)clock.sleep(base::Context::background(), kSettleTime);
      return base::ok();
    }
    (void)clock.sleep(base::Context::background(), kPollInterval);
  }
  return base::fail(fmt::format("timeout waiting for process {} to exit", pid));
}

}  // namespace zentriupdate
