/*
 * Picks a random moment in the engine's work, waits for it and provides the kill. pendingPhases
 * reads from the store which stages have work, chooseKillPoint draws a stage, trigger, count and
 * delay from the generator, and waitForKillPoint polls the log tail or the PATCH counter until
 * that point is reached. EngineChild owns the process and one waiter thread that reaps it, and
 * ending a child means joining that thread. A LogTail has to be made before its child starts,
 * because it skips what the log already holds.
 */
#include "e2e/crash_runner.h"

#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>

#include <array>
#include <fstream>
#include <sstream>

#include "library/db/video_status.h"

namespace e2e {
namespace {

struct PhaseTriggers {
  std::string_view phase;
  std::vector<std::string_view> triggers;
};

// Messages each stage logs while it works, in the program's log as
// msg="...".
const std::array<PhaseTriggers, 4>& phaseTriggers() {
  static const std::array<PhaseTriggers, 4> kTriggers{{
      {"metadata", {"downloading metadata", "metadata downloaded"}},
      {"download", {"downloading video", "download progress", "added file"}},
      {"packing", {"packed file", "packing done"}},
      {"upload", {"created tus upload", kPatchUnderWay, "cleaning up video files"}},
  }};
  return kTriggers;
}

// Arguments in /proc are separated by NUL bytes, which the string keeps, so a search finds text
// within any argument. A process that has gone gives an empty string, which matches nothing.
std::string commandLineOf(const std::filesystem::path& procEntry) {
  std::ifstream in(procEntry / "cmdline", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// If the log does not exist yet, in_ stays null and newLines() later opens the file from its
// start, so its first lines are not missed.
LogTail::LogTail(std::filesystem::path file) : file_(std::move(file)) { reopen(true); }

LogTail::~LogTail() {
  if (in_ != nullptr) std::fclose(in_);
}

void LogTail::reopen(bool fromEnd) {
  if (in_ != nullptr) std::fclose(in_);
  in_ = std::fopen(file_.c_str(), "rb");
  inode_ = 0;
  if (in_ == nullptr) return;
  struct stat st {};
  if (::fstat(fileno(in_), &st) == 0) inode_ = st.st_ino;
  if (fromEnd) std::fseek(in_, 0, SEEK_END);
}

std::vector<std::string> LogTail::newLines() {
  std::vector<std::string> lines;
  // The second pass reads the file that replaced a rotated one, so a single call returns the old
  // file's last lines and then the new file's first.
  for (int pass = 0; pass < 2; ++pass) {
    if (in_ == nullptr) {
      reopen(false);
      if (in_ == nullptr) return lines;
    }
    char buffer[64 * 1024];
    for (;;) {
      size_t n = std::fread(buffer, 1, sizeof buffer, in_);
      if (n == 0) break;
      partial_.append(buffer, n);
    }
    // End of file is sticky on a stdio stream: without this, later reads could return nothing
    // although the log has grown.
    std::clearerr(in_);
    for (size_t start = 0;;) {
      size_t end = partial_.find('\n', start);
      // A line still being written waits in partial_ for its newline: "ab\ncd" yields "ab" and
      // keeps "cd" for a later call.
      if (end == std::string::npos) {
        partial_.erase(0, start);
        break;
      }
      lines.push_back(partial_.substr(start, end - start));
      start = end + 1;
    }
    // After a rotation the name belongs to a new file: read that from its
    // start once the old one is drained.
    struct stat st {};
    if (::stat(file_.c_str(), &st) != 0 || st.st_ino == inode_) break;
    reopen(false);
  }
  return lines;
}

std::string KillPoint::describe() const {
  return fmt::format("{} at \"{}\" #{} +{}ms", phase, trigger, occurrence, delay.count());
}

// Packing and upload depend on the same two statuses, so they are listed together. Two videos
// downloading and one uploading give download, packing and upload, but not metadata.
std::vector<std::string> pendingPhases(db::Database& database) {
  std::map<int64_t, int> counts = statusCounts(database);
  auto any = [&](std::initializer_list<int64_t> statuses) {
    for (int64_t s : statuses) {
      if (counts.count(s) && counts[s] > 0) return true;
    }
    return false;
  };
  std::vector<std::string> phases;
  if (counts.empty() || any({db::kStatusQueued, db::kStatusRetrievingMetadata})) phases.push_back("metadata");
  if (any({db::kStatusMetadataRetrieved, db::kStatusDownloading})) phases.push_back("download");
  if (any({db::kStatusDownloaded, db::kStatusUploading})) {
    phases.push_back("packing");
    phases.push_back("upload");
  }
  return phases;
}

// The number of phases bounds the first draw, so a seed repeats a kill point only if the store
// offers the same phases. An empty list means "upload" and uses up no draw.
KillPoint chooseKillPoint(std::mt19937_64& random, const std::vector<std::string>& phases) {
  // Both bounds are inclusive, so pick(3) gives 0 to 2 and pick(21) gives a delay of 0 to 20 ms. n
  // must be at least 1, or n - 1 wraps round.
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  std::string phase = phases.empty() ? "upload" : phases[pick(phases.size())];
  const PhaseTriggers* found = &phaseTriggers().back();
  for (const PhaseTriggers& p : phaseTriggers()) {
    if (p.phase == phase) found = &p;
  }
  KillPoint point;
  point.phase = phase;
  point.trigger = std::string(found->triggers[pick(found->triggers.size())]);
  point.occurrence = static_cast<int>(1 + pick(3));
  point.delay = std::chrono::milliseconds(pick(21));
  return point;
}

base::Result<std::unique_ptr<EngineChild>> EngineChild::start(const Options& options) {
  std::unique_ptr<EngineChild> child(new EngineChild());
  child->command_ = std::make_unique<proc::Command>(proc::Options{
      .program = options.program,
      .args = {options.root.string(), options.ytdlp.string(), options.youtubeWebHost,
               fmt::format("{}", options.clockFactor)},
      .standardError = proc::Stream::Capture,
  });
  // A failed start returns before waiter_ exists, which is why the destructor asks joinable()
  // first.
  if (auto started = child->command_->start(child->life_.ctx); !started) return base::fail(started.error());
  child->pid_ = child->command_->pid();
  // The thread holds the heap object's address, which stays the same when the unique_ptr moves to
  // the caller. The destructor joins the thread before the members go.
  EngineChild* self = child.get();
  child->waiter_ = std::thread([self] { self->waitForExit(); });
  return child;
}

void EngineChild::waitForExit() {
  base::Status status = command_->wait();
  {
    // Stored before exited_ is set, so whoever sees exited() true also finds the status.
    std::lock_guard lock(mu_);
    status_ = status;
  }
  exited_ = true;
}

EngineChild::~EngineChild() {
  life_.cancel();
  if (waiter_.joinable()) waiter_.join();
}

// Once the join returns, command_->wait() has returned too. The destructor may follow, as a joined
// thread is no longer joinable.
void EngineChild::kill() {
  life_.cancel();
  if (waiter_.joinable()) waiter_.join();
}

base::Status EngineChild::stop() {
  if (!exited_) ::kill(pid_, SIGTERM);
  if (waiter_.joinable()) waiter_.join();
  std::lock_guard lock(mu_);
  return status_.value_or(base::fail("never started"));
}

std::string EngineChild::standardError() const {
  if (!exited_) return "";
  return command_->capturedStderr();
}

bool waitForKillPoint(const KillPoint& point, LogTail& tail, const PatchWatch& patches, int patchesBefore,
                      const EngineChild& child, std::chrono::steady_clock::time_point deadline) {
  // The closing quote makes the whole message match, not just its beginning.
  const std::string marker = "msg=\"" + point.trigger + "\"";
  int seen = 0;
  while (std::chrono::steady_clock::now() < deadline && !child.exited()) {
    if (point.trigger == kPatchUnderWay) {
      // The watch counts over all runs, so this is a difference, not a sum: 14 now and 12 before
      // make 2. The log branch adds up instead, because newLines() returns each line once.
      seen = patches.count() - patchesBefore;
    } else {
      for (const std::string& line : tail.newLines()) seen += line.find(marker) != std::string::npos ? 1 : 0;
    }
    if (seen >= point.occurrence) {
      // The child may end during this delay and the result is still true, so callers check
      // exited() themselves.
      std::this_thread::sleep_for(point.delay);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return false;
}

// An engine child started with this wrapper's path carries it in its own command line and would
// match as well, so call this only after that child has been reaped.
int killLeftoverYtDlp(const std::filesystem::path& ytdlpFolder) {
  // The wrapper script before it has become the fake (its command line
  // names the wrapper), and the fake itself (its arguments name the run's
  // folders, which only the wrapper's folder's siblings share).
  const std::string wrapper = (ytdlpFolder / "yt-dlp").string();
  const std::string root = ytdlpFolder.parent_path().string();
  int killed = 0;
  std::error_code ec;
  // If /proc cannot be opened, the error code takes the failure, the loop has no entries and the
  // result is 0.
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = commandLineOf(entry.path());
    bool fake = cmdline.find("fake_ytdlp.py") != std::string::npos && cmdline.find(root) != std::string::npos;
    // A process that ended between the reading of its command line and the signal makes kill fail
    // and is not counted.
    if ((fake || cmdline.find(wrapper) != std::string::npos) && ::kill(std::stoi(name), SIGKILL) == 0)
      ++killed;
  }
  return killed;
}

}  // namespace e2e
