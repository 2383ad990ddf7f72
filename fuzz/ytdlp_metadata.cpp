// yt-dlp's metadata file (".info.json") of a video, and the addresses and
// times the program derives from it.
#include <cstdint>
#include <string_view>

#include "downloader/video_metadata.h"
#include "support/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto metadata = downloader::decodeVideoMetadata(text);
  if (!metadata) return 0;
  (void)metadata->UploadTime();
  (void)metadata->URL();
  (void)metadata->ThumbnailURL();
  (void)downloader::parseCompactDate(metadata->UploadDate);
  nlohmann::ordered_json json = *metadata;
  (void)json.dump();
  return 0;
}
