// yt-dlp's standard output during a download: progress lines in the JSON of
// our progress template, read line by line as the streaming run reads them.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "downloader/download_progress.h"
#include "downloader/output_lines.h"
#include "support/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view output(reinterpret_cast<const char*>(data), size);
  auto lines = downloader::splitOutputLines(output, 1024);
  if (!lines) return 0;
  for (std::string& line : *lines) {
    fuzz::require(line.size() <= 1024 && line.find('\n') == std::string::npos,
                  "lines are split at line feeds");
    if (!line.starts_with('{')) continue;
    std::replace(line.begin(), line.end(), '\\', '/');
    auto step = downloader::parseDownloadProgress(line);
    if (!step) continue;
    double share = step->Percentage();
    (void)share;
    (void)step->DownloadedBytes();
    // The page receives every step as JSON.
    nlohmann::ordered_json json = *step;
    (void)json.dump();
  }
  return 0;
}
