// A video's watch page, searched for its publication instant.
#include "youtube/publish_date.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view page(reinterpret_cast<const char*>(data), size);
  (void)youtube::findPublishDate(page);
  return 0;
}
