// An executable file on disk that the program starts as a child process:
// the managed yt-dlp, the carried Deno runtime, the update installer.
//
// On Linux starting it "hidden" needs nothing extra: no console window opens
// for a child of a windowed program. Every child runs in a process group of
// its own, so the stop signal of CommandContext kills the executable together
// with whatever it started (yt-dlp starts Deno and ffmpeg).
#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/proc/command.h"
#include "base/proc/options.h"

namespace assets {

// What to run and the stop signal that kills it. Standard output and error
// are left to the caller (`options.standardOutput`, `options.standardError`),
// which also starts and waits for the command.
struct PreparedCommand {
  proc::Options options;
  base::Context stop = base::Context::background();

  // A started proc::Command bound to `stop`; see proc::Command::start.
  [[nodiscard]] base::Result<proc::Command> start() &&;
};

class Binary {
 public:
  // An absolute path, or a relative one taken from the working folder.
  explicit Binary(std::string path) : path_(std::move(path)) {}

  const std::string& Path() const { return path_; }

  PreparedCommand Command(std::vector<std::string> args) const;
  // The same, killed with its whole process group when `stop` ends.
  PreparedCommand CommandContext(const base::Context& stop, std::vector<std::string> args) const;

  // Deletes the file; the removal's error is returned as it is.
  [[nodiscard]] base::Status Destroy() const;

  bool operator==(const Binary&) const = default;

 private:
  std::string path_;
};

inline Binary NewBinary(std::string path) { return Binary(std::move(path)); }

}  // namespace assets
