// A tiny program the process tests start. Its arguments are commands run in
// order, for example: proc_helper out hello err oops exit 3
//
//   out TEXT / err TEXT   a line on standard output / error
//   flood BYTES           BYTES of lines on each of standard output and error, interleaved
//   long-line N           one line of N 'x' on standard output
//   echo-args ...         every later argument on its own line, then exit 0
//   env NAME              the variable's value, or "<unset>"
//   cwd                   the working folder
//   fds                   the open descriptors, one per line
//   read-stdin            "stdin eof" once standard input ends
//   ignore-term           ignore SIGTERM from here on
//   grandchild            start a child that ignores SIGTERM and sleeps; print "grandchild PID"
//   pid                   print "pid PID"
//   sleep MS / sleep-forever
//   raise SIGNAL          die by the signal
//   exit CODE
#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace {

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) ::_exit(101);
    text.remove_prefix(static_cast<size_t>(n));
  }
}

void line(int fd, std::string_view text) {
  std::string out(text);
  out.push_back('\n');
  writeAll(fd, out);
}

void flood(long bytes) {
  const std::string outLine = std::string(99, 'o') + "\n";
  const std::string errLine = std::string(99, 'e') + "\n";
  for (long written = 0; written < bytes; written += 100) {
    writeAll(STDOUT_FILENO, outLine);
    writeAll(STDERR_FILENO, errLine);
  }
}

void listFds() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) ::_exit(102);
  const int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == ".." || name == std::to_string(own)) continue;
    line(STDOUT_FILENO, name);
  }
  ::closedir(dir);
}

[[noreturn]] void sleepForever() {
  while (true) ::pause();
}

void startGrandchild() {
  pid_t pid = ::fork();
  if (pid < 0) ::_exit(103);
  if (pid == 0) {
    ::signal(SIGTERM, SIG_IGN);
    sleepForever();
  }
  line(STDOUT_FILENO, "grandchild " + std::to_string(pid));
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view cmd = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) ::_exit(104);
      return argv[++i];
    };
    if (cmd == "out") {
      line(STDOUT_FILENO, next());
    } else if (cmd == "err") {
      line(STDERR_FILENO, next());
    } else if (cmd == "flood") {
      flood(std::stol(next()));
    } else if (cmd == "long-line") {
      line(STDOUT_FILENO, std::string(std::stoul(next()), 'x'));
    } else if (cmd == "echo-args") {
      for (++i; i < argc; ++i) line(STDOUT_FILENO, argv[i]);
      return 0;
    } else if (cmd == "env") {
      const char* value = ::getenv(next().c_str());
      line(STDOUT_FILENO, value ? value : "<unset>");
    } else if (cmd == "cwd") {
      char buffer[4096];
      line(STDOUT_FILENO, ::getcwd(buffer, sizeof buffer) ? buffer : "<unknown>");
    } else if (cmd == "fds") {
      listFds();
    } else if (cmd == "read-stdin") {
      char buffer[256];
      while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
      }
      line(STDOUT_FILENO, "stdin eof");
    } else if (cmd == "ignore-term") {
      ::signal(SIGTERM, SIG_IGN);
    } else if (cmd == "grandchild") {
      startGrandchild();
    } else if (cmd == "pid") {
      line(STDOUT_FILENO, "pid " + std::to_string(::getpid()));
    } else if (cmd == "sleep") {
      ::usleep(static_cast<useconds_t>(std::stoul(next()) * 1000));
    } else if (cmd == "sleep-forever") {
      sleepForever();
    } else if (cmd == "raise") {
      int sig = std::stoi(next());
      ::signal(sig, SIG_DFL);
      ::kill(::getpid(), sig);
      sleepForever();
    } else if (cmd == "exit") {
      return std::stoi(next());
    } else {
      line(STDERR_FILENO, "unknown command " + std::string(cmd));
      return 100;
    }
  }
  return 0;
}
