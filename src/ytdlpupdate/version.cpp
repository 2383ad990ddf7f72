/*
 * Compares release versions as text, after each tag loses a leading "v" and the space around it.
 */
#include "ytdlpupdate/version.h"

#include "base/strings.h"

namespace ytdlpupdate {

std::string_view withoutLeadingV(std::string_view tag) {
  if (tag.starts_with('v')) tag.remove_prefix(1);
  return tag;
}

bool isNewerVersion(std::string_view candidate, std::string_view current) {
  std::string_view wanted = base::trimSpace(withoutLeadingV(candidate));
  std::string installed = base::toLowerAscii(base::trimSpace(withoutLeadingV(current)));
  if (wanted.empty() || wanted == "unknown") return false;
  if (installed.empty() || installed == "unknown") return true;
  // The first differing character decides: "2026.03.17" beats "2026.03.09" on '1' against '0'.
  // Equal versions give false.
  return wanted > std::string_view(installed);
}

}  // namespace ytdlpupdate
