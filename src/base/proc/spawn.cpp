#include "base/proc/spawn.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <string>
#include <vector>

#include "base/system_error.h"

extern char** environ;

namespace proc::detail {
namespace {

// What the child writes to the report pipe. Each message is one write far
// below PIPE_BUF, so it arrives whole.
enum class Report : int32_t {
  ChildPid,  // from the intermediate process of a detached start
  Fork,
  Setpgid,
  Setsid,
  Dup,
  Chdir,
  Exec,
};

struct ReportMessage {
  Report kind;
  int32_t value;  // an errno value, or the pid for ChildPid
};

// Everything the child needs, prepared before fork: after fork only
// async-signal-safe calls are allowed, so nothing there may allocate.
struct ChildPlan {
  const char* program = nullptr;
  std::vector<char*> argv;
  std::vector<char*> envp;
  const char* workingDir = nullptr;
  int devNull = -1;
  int standardOutput = -1;
  int standardError = -1;
  int report = -1;
  int maxFd = 0;
};

bool hasNul(const std::string& text) { return text.find('\0') != std::string::npos; }

[[nodiscard]] base::Status checkNoNul(const Options& options) {
  bool bad = hasNul(options.program.native()) || hasNul(options.workingDir.native());
  for (const auto& arg : options.args) bad = bad || hasNul(arg);
  for (const auto& var : options.setEnv) bad = bad || hasNul(var.name) || hasNul(var.value);
  if (options.environment) {
    for (const auto& entry : *options.environment) bad = bad || hasNul(entry);
  }
  // A NUL would silently cut an argument short and run something else.
  if (bad) return base::fail("fork/exec " + options.program.native() + ": argument contains a NUL byte");
  return base::ok();
}

[[nodiscard]] base::Result<std::vector<std::string>> childEnvironment(const Options& options) {
  std::vector<std::string> env;
  if (options.environment) {
    env = *options.environment;
  } else {
    for (char** entry = environ; entry && *entry; ++entry) env.emplace_back(*entry);
  }
  for (const auto& var : options.setEnv) {
    if (var.name.empty() || var.name.find('=') != std::string::npos) {
      return base::fail("invalid environment variable name \"" + var.name + "\"");
    }
    std::string prefix = var.name + "=";
    std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(prefix); });
    env.push_back(prefix + var.value);
  }
  return env;
}

// Moves a descriptor of ours to 3 or above, so that dup2 onto 0, 1 and 2 in
// the child can never overwrite it (a process started with a standard
// stream closed gets its pipes there).
[[nodiscard]] base::Status lift(base::UniqueFd& fd) {
  if (!fd.valid() || fd.get() > STDERR_FILENO) return base::ok();
  int lifted = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (lifted < 0) return base::fail(base::systemError("fcntl", errno));
  fd.reset(lifted);
  return base::ok();
}

struct PipeEnds {
  base::UniqueFd read;
  base::UniqueFd write;
};

[[nodiscard]] base::Result<PipeEnds> makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) < 0) return base::fail(base::systemError("pipe", errno));
  PipeEnds ends{base::UniqueFd(fds[0]), base::UniqueFd(fds[1])};
  if (auto lifted = lift(ends.read); !lifted) return base::fail(lifted.error());
  if (auto lifted = lift(ends.write); !lifted) return base::fail(lifted.error());
  return ends;
}

void sendReport(int fd, Report kind, int value) {
  ReportMessage message{kind, value};
  ssize_t n;
  do {
    n = ::write(fd, &message, sizeof message);
  } while (n < 0 && errno == EINTR);
}

[[noreturn]] void childFailed(int report, Report stage, int err) {
  sendReport(report, stage, err);
  ::_exit(127);
}

// Marks every descriptor above the standard three close-on-exec; the report
// pipe already is, so it closes exactly when exec succeeds.
void closeOthersOnExec(int maxFd) {
  if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  for (int fd = STDERR_FILENO + 1; fd < maxFd; ++fd) {
    int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

[[noreturn]] void execChild(const ChildPlan& plan) {
  // Dispositions we ignore (SIGPIPE, say) and signals our threads block
  // would otherwise carry over into the program.
  struct sigaction defaults = {};
  defaults.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &defaults, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  int out = plan.standardOutput >= 0 ? plan.standardOutput : plan.devNull;
  int err = plan.standardError >= 0 ? plan.standardError : plan.devNull;
  if (::dup2(plan.devNull, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
      ::dup2(err, STDERR_FILENO) < 0) {
    childFailed(plan.report, Report::Dup, errno);
  }
  closeOthersOnExec(plan.maxFd);
  if (plan.workingDir && ::chdir(plan.workingDir) < 0) childFailed(plan.report, Report::Chdir, errno);
  ::execve(plan.program, plan.argv.data(), plan.envp.data());
  childFailed(plan.report, Report::Exec, errno);
}

[[noreturn]] void runChild(const ChildPlan& plan, SpawnMode mode) {
  if (mode == SpawnMode::OwnGroup) {
    if (::setpgid(0, 0) < 0) childFailed(plan.report, Report::Setpgid, errno);
    execChild(plan);
  }
  if (::setsid() < 0) childFailed(plan.report, Report::Setsid, errno);
  // _Fork runs no fork handlers: we are the copy of one thread of a
  // threaded process, and handlers could wait on locks nobody will free.
  pid_t grandchild = ::_Fork();
  if (grandchild < 0) childFailed(plan.report, Report::Fork, errno);
  if (grandchild == 0) execChild(plan);
  sendReport(plan.report, Report::ChildPid, grandchild);
  ::_exit(0);
}

int descriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) < 0 || limit.rlim_cur == RLIM_INFINITY) return 1 << 16;
  return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
}

void reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

base::Error reportError(const Options& options, const ReportMessage& message) {
  const std::string exec = "fork/exec " + options.program.native();
  switch (message.kind) {
    case Report::Exec:
      return base::systemError(exec, message.value);
    case Report::Chdir:
      return base::systemError("chdir " + options.workingDir.native(), message.value);
    case Report::Fork:
      return base::systemError(exec + ": fork", message.value);
    case Report::Setpgid:
      return base::systemError(exec + ": setpgid", message.value);
    case Report::Setsid:
      return base::systemError(exec + ": setsid", message.value);
    case Report::Dup:
      return base::systemError(exec + ": dup2", message.value);
    case Report::ChildPid:
      break;
  }
  return base::Error(exec + ": unexpected report from the child");
}

struct ChildReports {
  std::optional<ReportMessage> failure;
  pid_t detachedPid = -1;
};

// Reads the report pipe to its end: the end comes when every copy of the
// write end is gone, that is when exec succeeded or the child gave up.
ChildReports readReports(int fd) {
  ChildReports reports;
  ReportMessage message;
  while (true) {
    ssize_t n = ::read(fd, &message, sizeof message);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof message)) break;
    if (message.kind == Report::ChildPid) {
      reports.detachedPid = message.value;
    } else if (!reports.failure) {
      reports.failure = message;
    }
  }
  return reports;
}

}  // namespace

base::Result<Spawned> spawn(const Options& options, SpawnMode mode) {
  assert(!options.program.empty());
  assert(mode == SpawnMode::OwnGroup ||
         (options.standardOutput == Stream::Null && options.standardError == Stream::Null));
  if (auto clean = checkNoNul(options); !clean) return base::fail(clean.error());
  auto env = childEnvironment(options);
  if (!env) return base::fail(env.error());

  base::UniqueFd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!devNull) return base::fail(base::systemError("open /dev/null", errno));
  if (auto lifted = lift(devNull); !lifted) return base::fail(lifted.error());
  PipeEnds out, err;
  if (options.standardOutput != Stream::Null) {
    auto pipe = makePipe();
    if (!pipe) return base::fail(pipe.error());
    out = std::move(*pipe);
  }
  if (options.standardError != Stream::Null) {
    auto pipe = makePipe();
    if (!pipe) return base::fail(pipe.error());
    err = std::move(*pipe);
  }
  auto report = makePipe();
  if (!report) return base::fail(report.error());

  std::vector<std::string> argStorage;
  argStorage.reserve(options.args.size() + 1);
  argStorage.push_back(options.program.native());
  argStorage.insert(argStorage.end(), options.args.begin(), options.args.end());

  ChildPlan plan;
  plan.program = options.program.c_str();
  for (auto& arg : argStorage) plan.argv.push_back(arg.data());
  plan.argv.push_back(nullptr);
  for (auto& entry : *env) plan.envp.push_back(entry.data());
  plan.envp.push_back(nullptr);
  plan.workingDir = options.workingDir.empty() ? nullptr : options.workingDir.c_str();
  plan.devNull = devNull.get();
  plan.standardOutput = out.write.get();
  plan.standardError = err.write.get();
  plan.report = report->write.get();
  plan.maxFd = descriptorLimit();

  pid_t pid = ::fork();
  if (pid < 0) return base::fail(base::systemError("fork/exec " + options.program.native(), errno));
  if (pid == 0) runChild(plan, mode);

  // Set the group from this side too, so it exists before we could ever
  // signal it; the child may have exec'd already (EACCES), which is fine.
  if (mode == SpawnMode::OwnGroup) ::setpgid(pid, pid);
  report->write.reset();
  out.write.reset();
  err.write.reset();
  ChildReports reports = readReports(report->read.get());

  if (mode == SpawnMode::Detached) {
    // The intermediate process has exited or is about to.
    reap(pid);
    pid = reports.detachedPid;
  }
  if (reports.failure) {
    if (mode == SpawnMode::OwnGroup) reap(pid);
    return base::fail(reportError(options, *reports.failure));
  }
  if (pid < 0) return base::fail("fork/exec " + options.program.native() + ": no report from the child");
  return Spawned{pid, std::move(out.read), std::move(err.read)};
}

}  // namespace proc::detail
