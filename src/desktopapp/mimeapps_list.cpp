/*
 * Looks up and rewrites default-application lines in mimeapps text held in memory; reading and
 * saving are left to the caller. Both functions walk the lines with a flag that tells whether the
 * current section is the defaults one, so the same key under another header is not touched.
 */
#include "desktopapp/mimeapps_list.h"

#include <vector>

#include "base/strings.h"

namespace desktopapp {
namespace {

constexpr std::string_view kDefaultSection = "[Default Applications]";

bool isSectionHeader(std::string_view line) { return line.starts_with("["); }

// "type=value" for this type, with white space around the key allowed.
bool isKeyLine(std::string_view line, std::string_view type, std::string_view& value) {
  size_t eq = line.find('=');
  if (eq == std::string_view::npos || base::trimSpace(line.substr(0, eq)) != type) return false;
  value = base::trimSpace(line.substr(eq + 1));
  return true;
}

}  // namespace

std::string defaultApplicationFor(std::string_view mimeappsText, std::string_view type) {
  bool inDefaults = false;
  for (const std::string& raw : base::split(mimeappsText, "\n")) {
    std::string_view line = base::trimSpace(raw);
    if (isSectionHeader(line)) {
      inDefaults = line == kDefaultSection;
      continue;
    }
    std::string_view value;
    if (inDefaults && isKeyLine(line, type, value)) {
      // With no semicolon find gives npos and substr keeps the whole value; a.desktop;b.desktop;
      // gives a.desktop.
      return std::string(base::trimSpace(value.substr(0, value.find(';'))));
    }
  }
  return {};
}

std::string withDefaultApplication(std::string_view mimeappsText, std::string_view type,
                                   std::string_view entryId) {
  std::vector<std::string> lines = base::split(mimeappsText, "\n");
  // A final newline leaves an empty last piece; dropping it keeps the join at the end from adding
  // a blank line.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string entry = std::string(type) + "=" + std::string(entryId);
  std::vector<std::string> out;
  bool inDefaults = false;
  bool sawDefaults = false;
  bool written = false;
  for (const std::string& raw : lines) {
    std::string_view line = base::trimSpace(raw);
    if (isSectionHeader(line)) {
      // The section ends without the key, so the entry must go in before this header is copied.
      if (inDefaults && !written) {
        out.push_back(entry);
        written = true;
      }
      inDefaults = line == kDefaultSection;
      sawDefaults |= inDefaults;
    }
    std::string_view value;
    if (inDefaults && isKeyLine(line, type, value)) {
      // The first match is replaced and later ones are dropped, also in a repeated defaults
      // section, since written covers the whole text.
      if (!written) out.push_back(entry);
      written = true;
      continue;
    }
    out.push_back(raw);
  }
  if (inDefaults && !written) {
    out.push_back(entry);
    written = true;
  }
  if (!sawDefaults) {
    if (!out.empty() && !out.back().empty()) out.emplace_back();
    out.emplace_back(kDefaultSection);
    out.push_back(entry);
  }
  return base::join(out, "\n") + "\n";
}

}  // namespace desktopapp
