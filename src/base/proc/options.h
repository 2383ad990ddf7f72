// What a child process is started with.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace proc {

// Where one output stream of the child goes.
enum class Stream {
  Null,     // the null device
  Pipe,     // a pipe the caller reads through Command::takeStdout/takeStderr
  Capture,  // drained into memory, available after Command::wait
};

struct EnvVar {
  std::string name;
  std::string value;
};

struct Options {
  // Path of the executable; no search along PATH. A relative path is taken
  // from the working folder.
  std::filesystem::path program;
  // The arguments after the program name (the child's argv[0] is `program`).
  std::vector<std::string> args;

  // The child's environment starts as `environment` when it is set ("NAME=value"
  // entries) and as a copy of ours otherwise; `setEnv` then adds or replaces
  // variables, in order.
  std::optional<std::vector<std::string>> environment;
  std::vector<EnvVar> setEnv;

  // The child's working folder; empty means ours.
  std::filesystem::path workingDir;

  // Standard input is always the null device: no child of ours reads from us.
  Stream standardOutput = Stream::Null;
  Stream standardError = Stream::Null;
};

}  // namespace proc
