// The runs that kill the engine: the engine in a child process of its own
// (e2e_engine_child), the points where it is killed with SIGKILL, chosen by
// a seeded generator among the places where each stage does its work, and
// the watch on the program's log (and on the PATCH requests at the fault
// proxy) that tells when such a point is reached.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/proc/command.h"
#include "e2e/run_setup.h"
#include "library/db/database.h"

namespace e2e {

// Follows a log file as it grows, across the program's rotations, line by
// line, from where it ended when the tail was made.
class LogTail {
 public:
  explicit LogTail(std::filesystem::path file);
  // The whole lines appended since the last call.
  std::vector<std::string> newLines();

 private:
  void reopen(bool fromEnd);

  std::filesystem::path file_;
  std::FILE* in_ = nullptr;
  ino_t inode_ = 0;
  std::string partial_;

 public:
  ~LogTail();
  LogTail(const LogTail&) = delete;
  LogTail& operator=(const LogTail&) = delete;
};

// The trigger name of the kill point at the fault proxy: a PATCH whose
// head has reached it.
inline constexpr std::string_view kPatchUnderWay = "PATCH under way";

struct KillPoint {
  std::string phase;                   // "metadata", "download", "packing" or "upload"
  std::string trigger;                 // a message of the program's log, or kPatchUnderWay
  int occurrence = 1;                  // its n-th appearance in the run, from 1
  std::chrono::milliseconds delay{0};  // from the trigger to the kill

  std::string describe() const;
};

// The phases that still have work, read from the store: metadata while
// videos wait for it (or none are known yet), download, packing and upload
// while videos wait for theirs.
std::vector<std::string> pendingPhases(db::Database& database);
KillPoint chooseKillPoint(std::mt19937_64& random, const std::vector<std::string>& phases);

// Counts the PATCH requests the fault proxy sees; its plan calls `seen`.
class PatchWatch {
 public:
  void seen() { patches_.fetch_add(1); }
  int count() const { return patches_.load(); }

 private:
  std::atomic<int> patches_{0};
};

class EngineChild {
 public:
  struct Options {
    std::filesystem::path program;
    std::filesystem::path root;
    std::filesystem::path ytdlp;
    std::string youtubeWebHost;
    double clockFactor = 50;
  };

  [[nodiscard]] static base::Result<std::unique_ptr<EngineChild>> start(const Options& options);
  ~EngineChild();
  EngineChild(const EngineChild&) = delete;
  EngineChild& operator=(const EngineChild&) = delete;

  bool exited() const { return exited_.load(); }
  pid_t pid() const { return pid_; }
  // SIGKILL, and waits until it is reaped.
  void kill();
  // SIGTERM: the program's own shutdown; its exit status.
  [[nodiscard]] base::Status stop();
  // What the child wrote on standard error (sanitizer reports among it),
  // once it has ended.
  std::string standardError() const;

 private:
  EngineChild() = default;
  void waitForExit();

  base::CancelableContext life_ = base::withCancel(base::Context::background());
  std::unique_ptr<proc::Command> command_;
  pid_t pid_ = 0;
  mutable std::mutex mu_;
  std::optional<base::Status> status_;
  std::atomic<bool> exited_{false};
  std::thread waiter_;
};

// Waits until the kill point's trigger has appeared `occurrence` times
// (counting from `tail`'s position and from `patchesBefore` at the watch),
// then for its delay; false when `deadline` came first or the child ended.
bool waitForKillPoint(const KillPoint& point, LogTail& tail, const PatchWatch& patches, int patchesBefore,
                      const EngineChild& child, std::chrono::steady_clock::time_point deadline);

// Kills every run of the fake yt-dlp in `ytdlpFolder` that is still going:
// what a crash of the program takes with it. How many there were.
int killLeftoverYtDlp(const std::filesystem::path& ytdlpFolder);

}  // namespace e2e
