/*
 * Runs a child process from spawn to reaped exit status, and kills it if its Command goes away
 * first. start() gives captured streams to a drain, keeps piped ones for the caller to take, and
 * lets the stop context kill the group. wait() lets the leader end and the output drain before it
 * reaps, then folds exit status, kill cause and read error into one stored result. `waited`
 * records that this is over, so neither the destructor nor a move assignment tries to end the
 * child again.
 */
#include "base/proc/command.h"

#include <cassert>

#include "base/proc/child_group.h"
#include "base/proc/output_drain.h"
#include "base/proc/spawn.h"

namespace proc {

using detail::ChildGroup;
using detail::KillReason;

// `group` is set once a child was spawned and stays null before that. Callbacks hold their own
// share of the group and never point into this struct.
struct Command::Impl {
  Options options;
  base::Context stop = base::Context::background();
  std::shared_ptr<ChildGroup> group;
  base::Registration stopRegistration;
  base::UniqueFd stdoutPipe;
  base::UniqueFd stderrPipe;
  std::unique_ptr<detail::OutputDrain> drain;

  bool waited = false;
  base::Status result;
  std::optional<ExitStatus> exit;
  std::string capturedStdout;
  std::string capturedStderr;

  void startDrain(detail::Spawned& spawned);
  void collectDrain(std::optional<base::Error>& readError);
  void killAndReap();
};

namespace {

const std::string kEmpty;

// A kill outranks a bad exit, and a bad exit outranks a read error. A child that exits with 0
// while a context kills its group gives the context's error alone; one that fails gives its exit
// status as payload with that error as cause.
base::Status outcome(const ExitStatus& exit, const std::optional<base::Error>& killCause,
                     const std::optional<base::Error>& readError) {
  if (killCause) {
    // A child that still exited cleanly may have lost output to the kill.
    if (exit.success()) return base::fail(*killCause);
    return base::fail(base::Error::withPayload(exit.text(), exit, {*killCause}));
  }
  if (!exit.success()) return statusOf(exit);
  if (readError) return base::fail(*readError);
  return base::ok();
}

}  // namespace

void Command::Impl::startDrain(detail::Spawned& spawned) {
  base::UniqueFd out, err;
  if (options.standardOutput == Stream::Capture) out = std::move(spawned.standardOutput);
  if (options.standardError == Stream::Capture) err = std::move(spawned.standardError);
  // Without a captured stream there is no drain, and wait() then waits for the leader alone.
  if (!out && !err) return;
  drain = std::make_unique<detail::OutputDrain>(std::move(out), std::move(err),
                                                [g = group] { g->markDrained(); });
}

// finish() and join() come before the buffers are moved out, and the drain is dropped last because
// it owns them.
void Command::Impl::collectDrain(std::optional<base::Error>& readError) {
  if (!drain) return;
  drain->finish();
  drain->join();
  capturedStdout = std::move(drain->standardOutput());
  capturedStderr = std::move(drain->standardError());
  readError = drain->readError();
  drain.reset();
}

void Command::Impl::killAndReap() {
  stdoutPipe.reset();
  stderrPipe.reset();
  // Killing comes before the waits below, which a child left running could hold up indefinitely.
  group->kill(KillReason::Destroyed);
  std::optional<base::Error> ignored;
  collectDrain(ignored);
  group->awaitExit();
  (void)group->reap();
  stopRegistration.stop();
  waited = true;
}

Command::Command(Options options) : impl_(std::make_unique<Impl>()) { impl_->options = std::move(options); }

Command::~Command() {
  // A moved-from Command has no Impl and an unstarted one no group; neither has a child to end.
  if (impl_ && impl_->group && !impl_->waited) impl_->killAndReap();
}

Command::Command(Command&&) noexcept = default;

Command& Command::operator=(Command&& other) noexcept {
  if (this != &other) {
    // The old child is killed and reaped before its Impl is replaced, so this can block.
    if (impl_ && impl_->group && !impl_->waited) impl_->killAndReap();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

base::Status Command::start(const base::Context& stop) {
  Impl& s = *impl_;
  assert(!s.group && "a Command starts once");
  if (auto ended = stop.err()) return base::fail(*ended);
  auto spawned = detail::spawn(s.options, detail::SpawnMode::OwnGroup);
  if (!spawned) return base::fail(spawned.error());

  // Set only after a successful spawn, so a failed start() leaves nothing to kill or reap.
  s.group = std::make_shared<ChildGroup>(spawned->pid);
  s.stop = stop;
  if (s.options.standardOutput == Stream::Pipe) s.stdoutPipe = std::move(spawned->standardOutput);
  if (s.options.standardError == Stream::Pipe) s.stderrPipe = std::move(spawned->standardError);
  s.startDrain(*spawned);
  // Registered last: a stop signal that ended meanwhile kills right here.
  s.stopRegistration = stop.onDone([g = s.group] { g->kill(KillReason::StopSignal); });
  return base::ok();
}

// Taking the pipe empties it, so it can be taken once, and only before wait(), which closes it if
// still here.
LineReader Command::takeStdout(size_t maxLineBytes) {
  assert(impl_->stdoutPipe && "standard output is not a pipe, or was taken already");
  return LineReader(std::move(impl_->stdoutPipe), maxLineBytes);
}

LineReader Command::takeStderr(size_t maxLineBytes) {
  assert(impl_->stderrPipe && "standard error is not a pipe, or was taken already");
  return LineReader(std::move(impl_->stderrPipe), maxLineBytes);
}

base::Status Command::wait(const base::Context& ctx) {
  Impl& s = *impl_;
  assert(s.group && "wait() before start()");
  if (s.waited) return s.result;
  // Closes pipes nobody took: a child writing to one gets an error instead of blocking on a full
  // pipe.
  s.stdoutPipe.reset();
  s.stderrPipe.reset();

  auto group = s.group;
  base::Registration waitRegistration = ctx.onDone([group] { group->kill(KillReason::WaitContext); });
  group->awaitExit();
  // A process the leader started may still hold the output open after the leader ended. The leader
  // is not reaped yet, so either context can still kill the group and end this wait.
  if (s.drain) group->awaitDrainedOrKilled();
  std::optional<base::Error> readError;
  s.collectDrain(readError);
  auto status = group->reap();
  // Both registrations last until after the reap, so a context can cut short the waits above. A
  // kill arriving later finds the group reaped and does nothing.
  waitRegistration.stop();
  s.stopRegistration.stop();
  s.waited = true;

  if (!status) {
    s.result = base::fail(status.error());
    return s.result;
  }
  s.exit = ExitStatus::fromWaitStatus(*status);
  std::optional<base::Error> killCause;
  // The group keeps the reason of the first kill, so when both contexts end, the error comes from
  // the one that killed.
  switch (group->killedBy()) {
    case KillReason::StopSignal:
      killCause = s.stop.err();
      break;
    case KillReason::WaitContext:
      killCause = ctx.err();
      break;
    case KillReason::None:
    case KillReason::Destroyed:
      break;
  }
  s.result = outcome(*s.exit, killCause, readError);
  return s.result;
}

pid_t Command::pid() const {
  assert(impl_->group && "pid() before start()");
  return impl_->group->leader();
}

std::optional<ExitStatus> Command::exitStatus() const { return impl_->exit; }

// The reference points into the Impl, or to a shared empty string when the stream was not
// captured.
const std::string& Command::capturedStdout() const {
  assert(impl_->waited || impl_->options.standardOutput != Stream::Capture);
  return impl_->options.standardOutput == Stream::Capture ? impl_->capturedStdout : kEmpty;
}

const std::string& Command::capturedStderr() const {
  assert(impl_->waited || impl_->options.standardError != Stream::Capture);
  return impl_->options.standardError == Stream::Capture ? impl_->capturedStderr : kEmpty;
}

}  // namespace proc
