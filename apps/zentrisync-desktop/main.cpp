// The desktop program's entry. Until the engine and its window are built,
// it does what every start does first: it makes the managed yt-dlp ready in
// the application folder (writing the carried copy when none is installed,
// or installing a staged update) and says which yt-dlp it would run.
#include <errno.h>

#include <cstdio>

#include "assets/carried.h"
#include "base/broken_pipe_signal.h"
#include "base/system_error.h"
#include "platform/app_folder.h"
#include "ytdlpupdate/updater.h"

int main() {
  base::ignoreBrokenPipeSignal();
  std::printf("zentrisync-desktop %s\n", ZS_VERSION);
  auto folder = platform::ensureAppFolder();
  if (!folder) {
    std::fprintf(stderr, "zentrisync-desktop: %s\n", folder.error().text().c_str());
    return 1;
  }
  ytdlpupdate::Updater updater(*folder, assets::YtDlpExecutable());
  auto ytdlp = updater.BinaryPath();
  if (!ytdlp) {
    std::fprintf(stderr, "zentrisync-desktop: %s\n", ytdlp.error().text().c_str());
    return 1;
  }
  std::printf("yt-dlp %s (%s)\n", updater.GetCurrentVersion().c_str(), ytdlp->c_str());
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "zentrisync-desktop: write standard output: %s\n", base::errnoText(errno).c_str());
    return 1;
  }
  return 0;
}
