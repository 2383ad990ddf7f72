/*
 * Turns the text of a checksum list into a map from file name to lower-case digest.
 * parseChecksumList() cuts off one line at a time, checks its length, splits it into fields and
 * stores the first field under the name that the format selects.
 */
#include "base/releasefeed/checksum_list.h"

#include <fmt/format.h>

#include <vector>

#include "base/strings.h"

namespace releasefeed {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isSpace(line[i])) ++i;
    size_t start = i;
    while (i < line.size() && !isSpace(line[i])) ++i;
    // Trailing white space leaves an empty run at the end, which is not a field.
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

std::string sizeText(size_t bytes) {
  constexpr size_t kKiB = 1024;
  constexpr size_t kMiB = kKiB * kKiB;
  // Picks the largest unit that divides evenly: 65536 gives "64 KiB", 1000 stays "1000 bytes".
  if (bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
  if (bytes % kKiB == 0) return fmt::format("{} KiB", bytes / kKiB);
  return fmt::format("{} bytes", bytes);
}

}  // namespace

base::Result<ChecksumList> parseChecksumList(std::string_view list, ChecksumListFormat format) {
  ChecksumList checksums;
  while (!list.empty()) {
    size_t end = list.find('\n');
    std::string_view line = list.substr(0, end);
    // The last line may lack a line feed; npos + 1 would wrap to 0 and the loop would never end.
    list.remove_prefix(end == list.npos ? list.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Measured before trimming and before the comment test, so an overlong comment or blank line
    // fails too.
    if (line.size() > format.maxLineBytes) {
      return base::fail("checksum list line longer than " + sizeText(format.maxLineBytes));
    }

    line = base::trimSpace(line);
    if (line.empty() || line.starts_with('#')) continue;
    std::vector<std::string_view> parts = fields(line);
    if (parts.size() < 2) continue;
    // For "ab12 my tool" the second field is "my" and the last is "tool".
    std::string_view name = format.nameField == ChecksumListFormat::NameField::last ? parts.back() : parts[1];
    if (name.starts_with('*')) name.remove_prefix(1);
    checksums.insert_or_assign(std::string(name), base::toLowerAscii(parts.front()));
  }
  return checksums;
}

}  // namespace releasefeed
