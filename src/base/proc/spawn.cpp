#include "base/proc/spawn.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cassert>
#include <cstdint>
#include <string>
#include <vector>

#include "base/system_error.h"

extern char** environ;

namespace proc::detail {
namespace {

// posix_spawn shares our memory with the child until it execs instead of
// copying our page tables as fork does: the start costs the same with a
// gigabyte resident as with a few megabytes, and no other thread of ours
// stalls meanwhile. It also reports a failed exec as its own result.

bool hasNul(const std::string& text) { return text.find('\0') != std::string::npos; }

std::string execOperation(const Options& options) { return "fork/exec " + options.program.native(); }

[[nodiscard]] base::Status checkNoNul(const Options& options) {
  bool bad = hasNul(options.program.native()) || hasNul(options.workingDir.native());
  for (const auto& arg : options.args) bad = bad || hasNul(arg);
  for (const auto& var : options.setEnv) bad = bad || hasNul(var.name) || hasNul(var.value);
  if (options.environment) {
    for (const auto& entry : *options.environment) bad = bad || hasNul(entry);
  }
  // A NUL would silently cut an argument short and run something else.
  if (bad) return base::fail(execOperation(options) + ": argument contains a NUL byte");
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

// A NULL-terminated array of pointers into `texts`, which must outlive it.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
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

[[nodiscard]] base::Result<PipeEnds> pipeFor(Stream stream) {
  if (stream == Stream::Null) return PipeEnds{};
  return makePipe();
}

// The working folder, opened here so that a missing or unsearchable folder
// is told apart from a failed exec: the child only reports an errno.
[[nodiscard]] base::Result<base::UniqueFd> openWorkingDir(const std::filesystem::path& dir) {
  if (dir.empty()) return base::UniqueFd();
  base::UniqueFd fd(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return base::fail(base::systemError("chdir " + dir.native(), errno));
  if (::faccessat(fd.get(), ".", X_OK, AT_EACCESS) < 0) {
    return base::fail(base::systemError("chdir " + dir.native(), errno));
  }
  if (auto lifted = lift(fd); !lifted) return base::fail(lifted.error());
  return fd;
}

class FileActions {
 public:
  FileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  void chdirTo(int fd) { note(::posix_spawn_file_actions_addfchdir_np(&actions_, fd)); }
  void dup(int fd, int target) { note(::posix_spawn_file_actions_adddup2(&actions_, fd, target)); }
  void closeFrom(int fd) { note(::posix_spawn_file_actions_addclosefrom_np(&actions_, fd)); }

  const posix_spawn_file_actions_t* get() const { return &actions_; }
  // The first error of an add call (ENOMEM), or 0.
  int error() const { return error_; }

 private:
  void note(int rc) {
    if (error_ == 0) error_ = rc;
  }

  posix_spawn_file_actions_t actions_;
  int error_ = 0;
};

class Attributes {
 public:
  Attributes() { ::posix_spawnattr_init(&attr_); }
  ~Attributes() { ::posix_spawnattr_destroy(&attr_); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;

  // Dispositions we ignore (SIGPIPE) and signals our threads block would
  // otherwise carry over into the program; a child of its own group can be
  // killed whole.
  int configure(bool ownGroup) {
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (ownGroup) flags |= POSIX_SPAWN_SETPGROUP;
    int rc = ::posix_spawnattr_setsigdefault(&attr_, &all);
    if (rc == 0) rc = ::posix_spawnattr_setsigmask(&attr_, &none);
    if (rc == 0 && ownGroup) rc = ::posix_spawnattr_setpgroup(&attr_, 0);
    if (rc == 0) rc = ::posix_spawnattr_setflags(&attr_, flags);
    return rc;
  }

  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// Everything a start needs, prepared before any process is made.
struct Plan {
  std::vector<std::string> argStorage;
  std::vector<std::string> envStorage;
  std::vector<char*> argv;
  std::vector<char*> envp;
  base::UniqueFd devNull;
  base::UniqueFd workingDir;
  PipeEnds out;
  PipeEnds err;
  FileActions actions;
  Attributes attributes;
};

[[nodiscard]] base::Status prepare(const Options& options, SpawnMode mode, Plan& plan) {
  if (auto clean = checkNoNul(options); !clean) return clean;
  auto env = childEnvironment(options);
  if (!env) return base::fail(env.error());
  plan.envStorage = std::move(*env);
  plan.argStorage.reserve(options.args.size() + 1);
  plan.argStorage.push_back(options.program.native());
  plan.argStorage.insert(plan.argStorage.end(), options.args.begin(), options.args.end());
  plan.argv = pointersTo(plan.argStorage);
  plan.envp = pointersTo(plan.envStorage);

  plan.devNull.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!plan.devNull) return base::fail(base::systemError("open /dev/null", errno));
  if (auto lifted = lift(plan.devNull); !lifted) return lifted;
  auto workingDir = openWorkingDir(options.workingDir);
  if (!workingDir) return base::fail(workingDir.error());
  plan.workingDir = std::move(*workingDir);
  auto out = pipeFor(options.standardOutput);
  if (!out) return base::fail(out.error());
  plan.out = std::move(*out);
  auto err = pipeFor(options.standardError);
  if (!err) return base::fail(err.error());
  plan.err = std::move(*err);

  // The folder first: its descriptor may sit where a standard stream goes.
  if (plan.workingDir) plan.actions.chdirTo(plan.workingDir.get());
  plan.actions.dup(plan.devNull.get(), STDIN_FILENO);
  plan.actions.dup(plan.out.write ? plan.out.write.get() : plan.devNull.get(), STDOUT_FILENO);
  plan.actions.dup(plan.err.write ? plan.err.write.get() : plan.devNull.get(), STDERR_FILENO);
  // Only the three standard descriptors reach the program, whatever a
  // library of ours left open without close-on-exec.
  plan.actions.closeFrom(STDERR_FILENO + 1);
  int rc = plan.actions.error();
  if (rc == 0) rc = plan.attributes.configure(mode == SpawnMode::OwnGroup);
  if (rc != 0) return base::fail(base::systemError(execOperation(options), rc));
  return base::ok();
}

// What the intermediate process of a detached start reports: one write far
// below PIPE_BUF, so it arrives whole or not at all.
struct DetachedReport {
  int32_t setsidError = 0;
  int32_t spawnError = 0;
  pid_t pid = -1;
};

// Runs in the vfork child, which borrows our memory and this thread's
// stack until it exits: it may only make system calls and posix_spawn, and
// it never returns. It reports through a pipe rather than through the
// memory it shares with us, since a sanitizer may turn vfork into fork.
[[noreturn]] __attribute__((noinline)) void runIntermediate(const char* program, const Plan* plan,
                                                            int report) {
  DetachedReport message;
  if (::setsid() < 0) {
    message.setsidError = errno;
  } else {
    message.spawnError = ::posix_spawn(&message.pid, program, plan->actions.get(), plan->attributes.get(),
                                       plan->argv.data(), plan->envp.data());
  }
  while (::write(report, &message, sizeof message) < 0 && errno == EINTR) {
  }
  ::_exit(0);
}

void reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// The program in a new session under an intermediate process that exits at
// once: it outlives us and is never our child to reap.
[[nodiscard]] base::Result<pid_t> spawnDetached(const Options& options, const Plan& plan) {
  auto report = makePipe();
  if (!report) return base::fail(report.error());
  // No handler of ours may run in the child while it borrows our memory.
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  pid_t intermediate = ::vfork();
  if (intermediate == 0) runIntermediate(options.program.c_str(), &plan, report->write.get());
  int vforkError = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (intermediate < 0) return base::fail(base::systemError(execOperation(options), vforkError));
  reap(intermediate);
  report->write.reset();

  DetachedReport message;
  ssize_t n;
  do {
    n = ::read(report->read.get(), &message, sizeof message);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof message)) {
    return base::fail(execOperation(options) + ": no report from the intermediate process");
  }
  if (message.setsidError != 0) {
    return base::fail(base::systemError(execOperation(options) + ": setsid", message.setsidError));
  }
  if (message.spawnError != 0)
    return base::fail(base::systemError(execOperation(options), message.spawnError));
  // Never a pid that kill() would take for a group or for every process.
  if (message.pid <= 0)
    return base::fail(execOperation(options) + ": no process id from the intermediate process");
  return message.pid;
}

}  // namespace

base::Result<Spawned> spawn(const Options& options, SpawnMode mode) {
  assert(!options.program.empty());
  assert(mode == SpawnMode::OwnGroup ||
         (options.standardOutput == Stream::Null && options.standardError == Stream::Null));
  Plan plan;
  if (auto prepared = prepare(options, mode, plan); !prepared) return base::fail(prepared.error());

  pid_t pid = -1;
  if (mode == SpawnMode::Detached) {
    auto started = spawnDetached(options, plan);
    if (!started) return base::fail(started.error());
    pid = *started;
  } else {
    // Returns once the child runs the program, in its own group; a child
    // whose exec failed was reaped already.
    int rc = ::posix_spawn(&pid, options.program.c_str(), plan.actions.get(), plan.attributes.get(),
                           plan.argv.data(), plan.envp.data());
    if (rc != 0) return base::fail(base::systemError(execOperation(options), rc));
  }
  assert(pid > 0 && "a pid kill() would take for a group or for every process");
  return Spawned{pid, std::move(plan.out.read), std::move(plan.err.read)};
}

}  // namespace proc::detail
