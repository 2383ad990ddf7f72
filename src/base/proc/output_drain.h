// Reads a child's captured output pipes into memory on one thread, both at
// once, so a child filling one pipe never stalls on the other.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "base/error.h"
#include "base/unique_fd.h"

namespace proc::detail {

class OutputDrain {
 public:
  // Either descriptor may be empty. `onFinished` runs on the drain thread,
  // with no lock of ours held, once both pipes ended or finish() was called.
  OutputDrain(base::UniqueFd standardOutput, base::UniqueFd standardError, std::function<void()> onFinished);
  ~OutputDrain();
  OutputDrain(const OutputDrain&) = delete;
  OutputDrain& operator=(const OutputDrain&) = delete;

  // Stops waiting for the end of the pipes: what they hold now is still
  // read, then the thread ends. For pipes that a process outside our reach
  // may keep open after the group was killed.
  void finish();
  void join();

  // Valid after join().
  std::string& standardOutput() { return streams_[0].text; }
  std::string& standardError() { return streams_[1].text; }
  const std::optional<base::Error>& readError() const { return readError_; }

 private:
  struct Source {
    base::UniqueFd fd;
    std::string text;
  };

  void run();
  // Reads what `source` holds now; false once it ended.
  bool readAvailable(Source& source);

  Source streams_[2];
  base::UniqueFd wake_;
  std::function<void()> onFinished_;
  std::optional<base::Error> readError_;
  std::jthread thread_;
};

}  // namespace proc::detail
