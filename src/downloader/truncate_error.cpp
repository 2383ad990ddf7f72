#include "downloader/truncate_error.h"

#include <algorithm>

#include "base/strings.h"

namespace downloader {
namespace {

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string truncateError(std::string_view text, size_t length) {
  std::string flat(text);
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  std::string trimmed(base::trimSpace(flat));
  if (trimmed.size() <= length) return trimmed;
  size_t keep = length >= 3 ? length - 3 : 0;
  // The reason travels in JSON to the page: half a character would make
  // the whole text invalid there.
  while (keep > 0 && isContinuationByte(trimmed[keep])) --keep;
  return trimmed.substr(0, keep) + "...";
}

}  // namespace downloader
