/*
 * Cuts captured text at its line feeds and copies out each line, giving up at the first overlong
 * one.
 */
#include "downloader/output_lines.h"

#include "base/proc/line_reader.h"

namespace downloader {

base::Result<std::vector<std::string>> splitOutputLines(std::string_view text, size_t maxLineBytes) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Measured without the line ending: with a limit of 3, "abc\r\n" still passes.
    if (line.size() > maxLineBytes) {
      return base::fail(base::Error::withIdentity(
          "line longer than " + std::to_string(maxLineBytes) + " bytes", proc::ErrLineTooLong));
    }
    lines.emplace_back(line);
  }
  return lines;
}

}  // namespace downloader
