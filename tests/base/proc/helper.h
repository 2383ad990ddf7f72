// Options that run the test helper program (proc_helper.cpp).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/proc/options.h"

namespace proc::testing {

inline Options helper(std::vector<std::string> args, Stream out = Stream::Null, Stream err = Stream::Null) {
  Options options;
  options.program = ZS_PROC_HELPER;
  options.args = std::move(args);
  options.standardOutput = out;
  options.standardError = err;
  return options;
}

inline Options program(std::filesystem::path path) {
  Options options;
  options.program = std::move(path);
  return options;
}

// The number after `prefix` in a line such as "grandchild 1234".
inline pid_t pidAfter(const std::string& line, const std::string& prefix) {
  if (!line.starts_with(prefix + " ")) return -1;
  return static_cast<pid_t>(std::stol(line.substr(prefix.size() + 1)));
}

}  // namespace proc::testing
