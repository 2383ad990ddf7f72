// The log file: "zentrisync.log" with numbered backups, rotated before a
// line that would take it past its limit.
//
// Several processes append to the same file (a second instance handing a
// link over, the update installer), so the file is opened for appending and
// each line goes out in one write; before rotating, the writer checks that
// the path still names the file it holds, and when someone else rotated
// already it only reopens.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "base/error.h"
#include "base/log/writer.h"
#include "base/unique_fd.h"

namespace desktopapp {

inline constexpr int64_t kLogMaxBytes = 5 * 1024 * 1024;
inline constexpr int kLogBackups = 5;

struct RotatingWriterOptions {
  // Told about every failed rotation, after the message on standard error;
  // the process's crash reporting by default (rate-limited there).
  std::function<void(const base::Error&)> onRotationFailure{};
};

class RotatingWriter final : public base::log::Writer {
 public:
  // Opens (creating owner-only) `path` for appending.
  [[nodiscard]] static base::Result<std::shared_ptr<RotatingWriter>> open(std::filesystem::path path,
                                                                          int64_t maxSize = kLogMaxBytes,
                                                                          int maxBackups = kLogBackups,
                                                                          RotatingWriterOptions options = {});

  // Writes the block whole, rotating first when the file would pass its
  // limit (reaching it exactly is allowed). A block larger than the limit
  // goes whole into a fresh file. Without an open file (its reopen failed)
  // the write fails, and the next one opens the file again.
  [[nodiscard]] base::Status write(std::string_view block) override;

  // Closes the live file; later writes open it again.
  [[nodiscard]] base::Status close();

  const std::filesystem::path& path() const { return path_; }

  struct Private;
  RotatingWriter(const Private&, std::filesystem::path path, int64_t maxSize, int maxBackups,
                 RotatingWriterOptions options);

 private:
  [[nodiscard]] base::Status openLocked();
  [[nodiscard]] base::Status rotateLocked();
  // True when the path names another file than the one held (someone else
  // rotated it) or none.
  bool replacedLocked() const;
  std::filesystem::path backup(int n) const;

  const std::filesystem::path path_;
  const int64_t maxSize_;
  const int maxBackups_;
  const RotatingWriterOptions options_;

  std::mutex mu_;
  base::UniqueFd file_;
  int64_t size_ = 0;
};

}  // namespace desktopapp
