/*
 * Runs a helper program through Command and checks its whole life: starting, output, exit status,
 * cancellation, and the killing and reaping of what it started. The helper carries out the steps
 * named in its arguments in order, so one argument list describes a scenario. A test starts the
 * command, takes the readers of piped outputs, and then waits; that order matters because wait()
 * closes a pipe nobody took. Captured output is read after the wait. Where processes could be left
 * behind, reaped() asks about our own children and gone() also covers grandchildren.
 */
#include "base/proc/command.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/proc/helper.h"
#include "base/system_error.h"
#include "platform/process_alive.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

namespace proc {
namespace {

using namespace std::chrono_literals;
using testing::helper;
using testing::pidAfter;

// Folds the three outcomes of a read into one string, the line, <eof> or the error text, so that a
// test can compare it directly and a failure shows what came instead.
std::string nextLine(LineReader& reader) {
  auto line = reader.readLine();
  if (!line) return "<error " + line.error().text() + ">";
  return line->value_or("<eof>");
}

// True when `pid` is no child of ours any more: reaped, never a zombie.
bool reaped(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD; }

// Polls instead of looking once: a grandchild is not our child, so waitpid cannot tell when it
// ends, and it may vanish a little after the kill.
bool gone(pid_t pid) {
  return testing_support::waitFor([&] { return !platform::processAlive(pid); });
}

TEST(CommandTest, capturesMegabytesOnBothOutputsWithoutDeadlock) {
  constexpr long kBytes = 4'000'000;
  // Four million bytes per output is far more than a pipe holds, so reading one output to its end
  // before the other would leave the child blocked on the second and both sides waiting.
  Command cmd(helper({"flood", std::to_string(kBytes)}, Stream::Capture, Stream::Capture));
  ASSERT_TRUE(cmd.start());
  ASSERT_TRUE(cmd.wait());
  EXPECT_EQ(cmd.capturedStdout().size(), static_cast<size_t>(kBytes));
  EXPECT_EQ(cmd.capturedStderr().size(), static_cast<size_t>(kBytes));
  // The helper writes o to one output and e to the other, so a stray letter would mean the streams
  // were mixed.
  EXPECT_EQ(cmd.capturedStdout().find('e'), std::string::npos);
  EXPECT_EQ(cmd.capturedStderr().find('o'), std::string::npos);
}

TEST(CommandTest, pipesStreamBothOutputsToTheCallersReaders) {
  constexpr long kBytes = 2'000'000;
  Command cmd(helper({"flood", std::to_string(kBytes)}, Stream::Pipe, Stream::Pipe));
  ASSERT_TRUE(cmd.start());
  LineReader out = cmd.takeStdout();
  LineReader err = cmd.takeStderr();
  long outLines = 0, errLines = 0;
  auto count = [](LineReader& reader, long& lines, char expected) {
    while (true) {
      auto line = reader.readLine();
      // Stops on a read error as well as at the end of the output, where the optional line is
      // empty.
      if (!line || !*line) return;
      // Each full line is 99 letters and a newline, 100 bytes, so 2,000,000 bytes must give 20,000
      // lines.
      if (**line == std::string(99, expected)) ++lines;
    }
  };
  {
    // Both outputs need a reader at the same time, or the child would block on the unread one. The
    // enclosing braces join both threads before the counts are read.
    std::jthread outReader([&] { count(out, outLines, 'o'); });
    std::jthread errReader([&] { count(err, errLines, 'e'); });
  }
  ASSERT_TRUE(cmd.wait());
  EXPECT_EQ(outLines, kBytes / 100);
  EXPECT_EQ(errLines, outLines);
}

TEST(CommandTest, exitCodeAndSignalAreReported) {
  struct Case {
    std::vector<std::string> args;
    std::string text;
    int code;
    int signal;
  };
  // A child ended by a signal has no exit code of its own and reports -1; one that exits reports
  // signal 0.
  const Case cases[] = {
      {{"exit", "3"}, "exit status 3", 3, 0},           {{"exit", "255"}, "exit status 255", 255, 0},
      {{"raise", "9"}, "signal: killed", -1, SIGKILL},  {{"raise", "15"}, "signal: terminated", -1, SIGTERM},
      {{"raise", "6"}, "signal: aborted", -1, SIGABRT},
  };
  for (const auto& c : cases) {
    Command cmd(helper(c.args));
    ASSERT_TRUE(cmd.start());
    auto status = cmd.wait();
    ASSERT_FALSE(status) << c.text;
    EXPECT_EQ(status.error().text(), c.text);
    const ExitStatus* exit = base::as<ExitStatus>(status.error());
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->code, c.code);
    EXPECT_EQ(exit->signal, c.signal);
    // The command keeps the status as well, so it can be read without taking the error apart.
    EXPECT_EQ(cmd.exitStatus()->code, c.code);
  }
}

TEST(CommandTest, successfulExitIsNoError) {
  Command cmd(helper({"exit", "0"}));
  ASSERT_TRUE(cmd.start());
  EXPECT_TRUE(cmd.wait());
  EXPECT_TRUE(cmd.exitStatus()->success());
  EXPECT_TRUE(cmd.wait()) << "a second wait gives the same outcome";
}

class CommandStartFailureTest : public ::testing::Test {
 protected:
  testing_support::TempDir dir_;
};

TEST_F(CommandStartFailureTest, reportsWhyTheProgramCouldNotRun) {
  // The content is a valid script; only the execute permission is missing once the mode is 0644,
  // so the refusal comes from the mode.
  auto plain = dir_.write("plain.txt", "#!/bin/sh\necho hi\n");
  ::chmod(plain.c_str(), 0644);
  const std::string missing = (dir_ / "missing").native();
  struct Case {
    Options options;
    std::string text;
    int code;
  };
  // The program itself can run here, so the error has to name the chdir step and the folder, not
  // the program.
  Options noFolder = helper({"exit", "0"});
  noFolder.workingDir = dir_ / "no-such-folder";
  Case cases[] = {
      {testing::program(missing), "fork/exec " + missing + ": no such file or directory", ENOENT},
      {testing::program(plain), "fork/exec " + plain.native() + ": permission denied", EACCES},
      {testing::program(dir_.path()), "fork/exec " + dir_.path().native() + ": permission denied", EACCES},
      {noFolder, "chdir " + (dir_ / "no-such-folder").native() + ": no such file or directory", ENOENT},
  };
  for (auto& c : cases) {
    Command cmd(c.options);
    auto started = cmd.start();
    ASSERT_FALSE(started) << c.text;
    EXPECT_EQ(started.error().text(), c.text);
    // The error number must survive beside the text, so callers can tell ENOENT from EACCES
    // without comparing strings.
    ASSERT_NE(base::as<base::Errno>(started.error()), nullptr);
    EXPECT_EQ(base::as<base::Errno>(started.error())->code, c.code);
  }
  // Passing -1 asks about any child, so this holds only when the test process has no children left
  // at all.
  EXPECT_TRUE(reaped(-1)) << "a child that failed to exec was reaped";
}

TEST_F(CommandStartFailureTest, refusesAnArgumentWithANulByte) {
  // The length of 3 keeps the NUL in the string. Programs receive arguments as C strings, so this
  // one would otherwise arrive cut to "a".
  Command cmd(helper({"out", std::string("a\0b", 3)}));
  auto started = cmd.start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().text(), "fork/exec " ZS_PROC_HELPER ": argument contains a NUL byte");
}

TEST_F(CommandStartFailureTest, anEndedStopSignalStartsNothing) {
  auto stop = base::withCancel(base::Context::background());
  // Canceled before the start, so start() itself has to refuse with the context's error.
  stop.cancel();
  Command cmd(helper({"exit", "0"}));
  auto started = cmd.start(stop.ctx);
  ASSERT_FALSE(started);
  EXPECT_TRUE(base::is(started.error(), base::ErrCanceled));
}

TEST(CommandTest, waitContextEndingKillsAChildIgnoringTermAndItsGrandchild) {
  Command cmd(helper({"ignore-term", "grandchild", "pid", "sleep-forever"}, Stream::Pipe));
  ASSERT_TRUE(cmd.start());
  LineReader out = cmd.takeStdout();
  // The lines come in argument order, grandchild first. Reading both also makes sure that both
  // processes exist and that ignore-term has taken effect before the clock starts.
  const pid_t grandchild = pidAfter(nextLine(out), "grandchild");
  const pid_t child = pidAfter(nextLine(out), "pid");
  ASSERT_GT(grandchild, 0);
  ASSERT_EQ(child, cmd.pid());

  // Created only after the reads, so the 100 ms cover the wait and not the helper's start.
  auto ctx = base::withTimeout(base::Context::background(), 100ms);
  auto begin = std::chrono::steady_clock::now();
  auto status = cmd.wait(ctx.ctx);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s) << "the wait ends promptly on cancel";

  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "signal: killed");
  // One error answers both questions: how the child ended, and that the deadline was the cause.
  EXPECT_TRUE(base::is(status.error(), base::ErrDeadlineExceeded));
  EXPECT_TRUE(reaped(child));
  EXPECT_TRUE(gone(child));
  EXPECT_TRUE(gone(grandchild));
  // A pipe reaches its end only when the last holder of its write end is gone.
  EXPECT_EQ(nextLine(out), "<eof>");
}

TEST(CommandTest, stopSignalKillsTheGroupWhileTheCallerReads) {
  auto stop = base::withCancel(base::Context::background());
  Command cmd(helper({"grandchild", "out", "ready", "sleep-forever"}, Stream::Pipe));
  // The context goes to start() here, not to wait(). The kill therefore has to happen while no one
  // is waiting, which the read further down depends on.
  ASSERT_TRUE(cmd.start(stop.ctx));
  LineReader out = cmd.takeStdout();
  const pid_t grandchild = pidAfter(nextLine(out), "grandchild");
  ASSERT_EQ(nextLine(out), "ready");

  std::string afterStop;
  std::jthread reader([&] { afterStop = nextLine(out); });
  stop.cancel();
  // Joined before afterStop is compared, since the other thread writes it.
  reader.join();
  EXPECT_EQ(afterStop, "<eof>") << "the kill closes the pipe under a blocked reader";

  auto status = cmd.wait();
  ASSERT_FALSE(status);
  EXPECT_TRUE(base::is(status.error(), base::ErrCanceled));
  EXPECT_NE(base::as<ExitStatus>(status.error()), nullptr);
  EXPECT_TRUE(gone(grandchild));
}

TEST(CommandTest, grandchildHoldingCapturedOutputIsKilledWhenTheWaitEnds) {
  // The child exits at once; its grandchild keeps the captured pipe open.
  Command cmd(helper({"grandchild", "exit", "0"}, Stream::Capture));
  ASSERT_TRUE(cmd.start());
  // The child has already exited with 0, yet the wait goes on because the captured output is still
  // open; only this deadline ends it.
  auto ctx = base::withTimeout(base::Context::background(), 200ms);
  auto status = cmd.wait(ctx.ctx);
  ASSERT_FALSE(status);
  EXPECT_TRUE(base::is(status.error(), base::ErrDeadlineExceeded));
  // The wait failed, but the child's own exit remains recorded as a success.
  EXPECT_TRUE(cmd.exitStatus()->success());
  // Takes the first captured line. Without a newline, find() gives npos and substr() returns the
  // whole text.
  const pid_t grandchild =
      pidAfter(cmd.capturedStdout().substr(0, cmd.capturedStdout().find('\n')), "grandchild");
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(gone(grandchild));
}

TEST(CommandTest, destroyingARunningCommandKillsAndReapsItsGroup) {
  pid_t child = -1, grandchild = -1;
  {
    Command cmd(helper({"ignore-term", "grandchild", "sleep-forever"}, Stream::Pipe, Stream::Capture));
    ASSERT_TRUE(cmd.start());
    // Copied out because the checks run after the command has been destroyed.
    child = cmd.pid();
    LineReader out = cmd.takeStdout();
    // Waiting for this line makes sure that the grandchild exists before the destructor runs.
    grandchild = pidAfter(nextLine(out), "grandchild");
  }
  // Checked once, without polling: the destructor must have reaped the child before it returned.
  EXPECT_TRUE(reaped(child));
  EXPECT_TRUE(gone(child));
  EXPECT_TRUE(gone(grandchild));
}

TEST(CommandTest, untakenPipeIsClosedByWaitSoTheChildCannotBlockOnIt) {
  // One million bytes do not fit in a pipe and no reader is taken, so the child would block
  // forever if the read end stayed open.
  Command cmd(helper({"flood", "1000000"}, Stream::Pipe));
  ASSERT_TRUE(cmd.start());
  auto status = cmd.wait();
  // The flood dies on the closed pipe instead of hanging the wait.
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "signal: broken pipe");
}

TEST(CommandTest, environmentReachesTheChild) {
  ASSERT_EQ(::setenv("ZS_PROC_TEST_OLD", "old", 1), 0);
  // Without a full environment the child inherits ours: one name is replaced, one is added, and
  // HOME passes through untouched.
  Options inherited =
      helper({"env", "ZS_PROC_TEST_OLD", "env", "ZS_PROC_TEST_NEW", "env", "HOME"}, Stream::Capture);
  inherited.setEnv = {{"ZS_PROC_TEST_OLD", "replaced"}, {"ZS_PROC_TEST_NEW", "added"}};
  // A given environment replaces ours entirely, so ZS_PROC_TEST_OLD is unset in the child. The
  // setEnv entries are applied on top, which turns PATH from /nowhere into /somewhere.
  Options full = helper({"env", "ONLY", "env", "ZS_PROC_TEST_OLD", "env", "PATH"}, Stream::Capture);
  full.environment = std::vector<std::string>{"ONLY=yes", "PATH=/nowhere"};
  full.setEnv = {{"PATH", "/somewhere"}};

  Command a(inherited), b(full);
  ASSERT_TRUE(a.start());
  ASSERT_TRUE(b.start());
  ASSERT_TRUE(a.wait());
  ASSERT_TRUE(b.wait());
  const char* home = ::getenv("HOME");
  // If HOME is not set here, the child prints <unset> for it, so the expected text does the same.
  EXPECT_EQ(a.capturedStdout(), "replaced\nadded\n" + std::string(home ? home : "<unset>") + "\n");
  EXPECT_EQ(b.capturedStdout(), "yes\n<unset>\n/somewhere\n");
  ::unsetenv("ZS_PROC_TEST_OLD");
}

TEST(CommandTest, invalidEnvironmentNameIsRefused) {
  Options options = helper({"exit", "0"});
  // Entries are passed as name=value, so this one would read as A with the value "B=c".
  options.setEnv = {{"A=B", "c"}};
  Command cmd(options);
  auto started = cmd.start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().text(), "invalid environment variable name \"A=B\"");
}

TEST(CommandTest, workingFolderReachesTheChild) {
  testing_support::TempDir dir;
  Options options = helper({"cwd"}, Stream::Capture);
  options.workingDir = dir.path();
  Command cmd(options);
  ASSERT_TRUE(cmd.start());
  ASSERT_TRUE(cmd.wait());
  // The temporary folder may be reached through a symbolic link, while the helper prints the
  // resolved path.
  EXPECT_EQ(cmd.capturedStdout(), std::filesystem::canonical(dir.path()).native() + "\n");
}

TEST(CommandTest, aRelativeProgramIsFoundFromTheWorkingFolder) {
  const std::filesystem::path helperPath = ZS_PROC_HELPER;
  Options options = helper({"out", "found"}, Stream::Capture);
  // The leading ./ is resolved after the change of folder, so it names the helper in its own
  // folder wherever the tests were started.
  options.program = "./" + helperPath.filename().native();
  options.workingDir = helperPath.parent_path();
  Command cmd(options);
  ASSERT_TRUE(cmd.start()) << "started from " << options.workingDir;
  ASSERT_TRUE(cmd.wait());
  EXPECT_EQ(cmd.capturedStdout(), "found\n");
}

// Our threads block signals and ignore SIGPIPE; the program must start with
// neither, or it could never be stopped by them.
TEST(CommandTest, theChildStartsWithDefaultSignalsNoneBlocked) {
  // A blocked signal stays blocked across fork and exec. If the child kept this mask, the SIGTERM
  // it raises would stay pending and it would not end by that signal.
  sigset_t term, old;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &term, &old), 0);
  Command terminated(helper({"raise", "15"}));
  // If SIGPIPE were still ignored in the child, its writes would fail with an error instead of
  // ending it by the signal expected below.
  Command piped(helper({"flood", "1000000"}, Stream::Pipe));
  ASSERT_TRUE(terminated.start());
  ASSERT_TRUE(piped.start());
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);

  auto ended = terminated.wait();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().text(), "signal: terminated");
  { LineReader closedAtOnce = piped.takeStdout(); }
  auto broken = piped.wait();
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().text(), "signal: broken pipe");
}

TEST(CommandTest, argumentsReachTheChildUnchanged) {
  // A shell would split, expand or run these; they must arrive as separate, literal arguments, the
  // empty one included.
  const std::vector<std::string> args = {"two words",   "", "'quoted'", "$HOME", "semi;colon",
                                         "line\nbreak", "*"};
  std::vector<std::string> all = {"echo-args"};
  all.insert(all.end(), args.begin(), args.end());
  Command cmd(helper(all, Stream::Capture));
  ASSERT_TRUE(cmd.start());
  ASSERT_TRUE(cmd.wait());
  std::string expected;
  // The helper prints one argument per line, so the one holding a newline takes two lines on both
  // sides of the comparison.
  for (const auto& arg : args) expected += arg + "\n";
  EXPECT_EQ(cmd.capturedStdout(), expected);
}

TEST(CommandTest, onlyTheStandardDescriptorsReachTheChild) {
  // A descriptor of ours without close-on-exec, and the pipes of another
  // running child, must both stay out.
  base::UniqueFd inheritable(::open("/dev/null", O_RDONLY));
  ASSERT_TRUE(inheritable);
  // Kept running so that its pipe ends are open in this process while the next child starts. Its
  // destructor kills it at the end of the test.
  Command other(helper({"sleep-forever"}, Stream::Pipe, Stream::Capture));
  ASSERT_TRUE(other.start());

  Command cmd(helper({"fds"}, Stream::Capture, Stream::Capture));
  ASSERT_TRUE(cmd.start());
  ASSERT_TRUE(cmd.wait());
  // The helper lists its open descriptors, so one passed on by mistake would show up as an extra
  // line.
  EXPECT_EQ(cmd.capturedStdout(), "0\n1\n2\n");
}

TEST(CommandTest, standardInputIsTheNullDevice) {
  // The read ends at once, so a child cannot hang on, or take input from, the terminal the tests
  // run in.
  Command cmd(helper({"read-stdin"}, Stream::Capture));
  ASSERT_TRUE(cmd.start());
  ASSERT_TRUE(cmd.wait());
  EXPECT_EQ(cmd.capturedStdout(), "stdin eof\n");
}

TEST(CommandTest, manyConcurrentCommandsAreAllReaped) {
  std::vector<std::jthread> threads;
  std::atomic<int> succeeded = 0;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        // Every run prints its own number, for example 307 for thread 3, run 7, so output that
        // reached the wrong command would be noticed.
        Command cmd(
            helper({"out", std::to_string(t * 100 + i), "err", "e"}, Stream::Capture, Stream::Capture));
        // Ending the thread early is enough to report a failed start, because the total then stays
        // below 80.
        if (!cmd.start()) return;
        if (cmd.wait() && cmd.capturedStdout() == std::to_string(t * 100 + i) + "\n" &&
            cmd.capturedStderr() == "e\n") {
          ++succeeded;
        }
      }
    });
  }
  // Destroying the jthreads joins them, so all 8 times 10 runs are over before the count and the
  // leftover children are checked.
  threads.clear();
  EXPECT_EQ(succeeded, 80);
  EXPECT_TRUE(reaped(-1));
}

// Stop signals and wait contexts that run out just as the child exits on
// its own: each wait tells one consistent outcome and every child is reaped.
TEST(CommandTest, deadlinesRacingTheChildsOwnExitLeaveNothingBehind) {
  std::vector<std::jthread> threads;
  std::atomic<int> inconsistent = 0;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 12; ++i) {
        // The stop signal runs out after 2 to 6 ms and the wait context after 1 to 6 ms. Varying
        // both with t and i lets either one, or the child's own exit, come first.
        auto stop =
            base::withTimeout(base::Context::background(), std::chrono::milliseconds(2 + (t + i) % 5));
        auto waitCtx = base::withTimeout(base::Context::background(), std::chrono::milliseconds(1 + i % 6));
        std::vector<std::string> args = {"out", "x", "sleep", std::to_string(i % 4)};
        if (i % 3 == 0) args.push_back("grandchild");  // holds the output open until killed
        Command cmd(helper(std::move(args), Stream::Capture));
        if (!cmd.start(stop.ctx)) continue;  // the stop signal may already have run out
        base::Status status = cmd.wait(waitCtx.ctx);
        bool killed = !status && base::isContextError(status.error());
        bool clean = status.has_value() && cmd.exitStatus() && cmd.exitStatus()->success();
        // The two cannot both hold, so equal means neither does: for example a wait that fails
        // with a bare signal and no context error, or one that succeeds without a successful exit
        // status.
        if (killed == clean) ++inconsistent;
      }
    });
  }
  threads.clear();
  EXPECT_EQ(inconsistent, 0);
  // All threads are joined by now, so no child may be left, whichever side won each race.
  EXPECT_TRUE(reaped(-1));
}

}  // namespace
}  // namespace proc
