// The carried executables written out as files the program can start: Deno
// (handed to yt-dlp) and the update installer. Each is written once per
// process, on first use, into a private folder of ours; the first copy of a
// process also sweeps that folder of copies older than 6 hours that earlier
// runs left behind. The shutdown deletes the copies of the current run.
//
// yt-dlp is not written here: the managed yt-dlp installs its own copy from
// YtDlpExecutable().
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/binary.h"
#include "assets/carried.h"
#include "base/clock.h"
#include "base/error.h"
#include "base/log/logger.h"

namespace assets {

// Copies older than this are left over from earlier runs.
inline constexpr base::Duration kStaleCopyAge = std::chrono::hours(6);

class CarriedCopies {
 public:
  // Names the folder for the copies; it is made private (0700) before use.
  using FolderSource = std::function<base::Result<std::filesystem::path>()>;

  struct Carried {
    CarriedBytes deno;
    CarriedBytes zentriupdate;
    CarriedBytes icon;
  };

  // Without a logger the records go to the process's default logger of the
  // moment they are written.
  CarriedCopies(FolderSource folder, Carried carried, std::optional<base::log::Logger> logger = std::nullopt,
                base::Clock& clock = base::realClock());
  CarriedCopies(const CarriedCopies&) = delete;
  CarriedCopies& operator=(const CarriedCopies&) = delete;

  // The copy of this run, written as "deno" and a random part on the first
  // call. A failed write leaves no file and the next call tries again.
  [[nodiscard]] base::Result<Binary> InitDeno();
  // The same for the update installer, "zentriupdate" and a random part.
  [[nodiscard]] base::Result<Binary> InitZentriupdate();
  // Deletes the copies written in this run (one already gone is fine) and
  // forgets them; every other removal failure comes back in one error.
  [[nodiscard]] base::Status DestroyInitializedBinaries();

  // Writes the icon to a new file "<prefix>-<random>.png" (prefix
  // "zentrisync-icon" when empty) and returns its path; the caller keeps it.
  [[nodiscard]] base::Result<std::string> WriteTempIconPNG(std::string_view prefix);

 private:
  struct Slot {
    std::string_view name;
    CarriedBytes bytes;
    std::optional<Binary> binary;
  };

  [[nodiscard]] base::Result<Binary> init(Slot& slot);
  [[nodiscard]] base::Result<std::filesystem::path> folder() const;
  base::log::Logger logger() const;

  const FolderSource folderSource_;
  const CarriedBytes icon_;
  const std::optional<base::log::Logger> logger_;
  base::Clock& clock_;

  std::mutex mu_;
  bool swept_ = false;
  // Handed out for the whole run (the notification icon): never swept, however
  // long ago they were written.
  std::vector<std::string> iconsWritten_;
  Slot deno_;
  Slot zentriupdate_;
};

// The process's copies, in the folder "tmp" of the application folder.
CarriedCopies& processCarriedCopies();

// The process's copies (see CarriedCopies).
[[nodiscard]] base::Result<Binary> InitDeno();
[[nodiscard]] base::Result<Binary> InitZentriupdate();
[[nodiscard]] base::Status DestroyInitializedBinaries();
[[nodiscard]] base::Result<std::string> WriteTempIconPNG(std::string_view prefix);

}  // namespace assets
