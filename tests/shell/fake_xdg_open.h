// A stand-in for xdg-open, found first along PATH while it lives, that
// appends each address it is given to a file the test reads.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/env_override.h"
#include "support/temp_dir.h"

namespace shell::testing {

class FakeXdgOpen {
 public:
  FakeXdgOpen()
      : log_(dir_ / "opened.log"),
        path_("PATH", (dir_.path().string() + ":" + currentPath()).c_str()),
        logVar_("ZS_FAKE_XDG_OPEN_LOG", log_.c_str()) {
    auto script = dir_.write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$ZS_FAKE_XDG_OPEN_LOG\"\n");
    ::chmod(script.c_str(), 0755);
  }

  std::vector<std::string> opened() const {
    std::vector<std::string> lines;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  static std::string currentPath() {
    const char* path = std::getenv("PATH");
    return path ? path : "/usr/bin:/bin";
  }

  testing_support::TempDir dir_;
  std::filesystem::path log_;
  platform::testing::EnvOverride path_;
  platform::testing::EnvOverride logVar_;
};

}  // namespace shell::testing
