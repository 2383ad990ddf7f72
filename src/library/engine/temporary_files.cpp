// The start-up removal of temporary files that earlier runs left in the
// application folder: archives one folder level down, metadata and media
// files directly in it.
#include <glob.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "base/system_error.h"
#include "library/engine/library.h"

namespace library {

namespace {

constexpr std::string_view kTemporaryFilePatterns[] = {"**/*.tar", "*.info.json", "*.mp4", "*.m4a"};

// The folder's name taken literally inside a pattern: a folder named
// "[x]" or "a*" must never match other folders.
std::string literalInPattern(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return escaped;
}

// The matches of `pattern` under `folder`, sorted. A "*" matches within one
// path element, and names starting with "." only where the pattern says so.
base::Result<std::vector<std::string>> expandPattern(const std::string& folder, std::string_view pattern) {
  std::string full = literalInPattern(folder);
  if (!full.empty() && full.back() != '/') full.push_back('/');
  full.append(pattern);
  glob_t found{};
  int rc = ::glob(full.c_str(), 0, nullptr, &found);
  std::vector<std::string> matches;
  if (rc == 0) matches.assign(found.gl_pathv, found.gl_pathv + found.gl_pathc);
  ::globfree(&found);
  if (rc == 0 || rc == GLOB_NOMATCH) return matches;
  return base::fail(base::systemError("glob " + full, rc == GLOB_NOSPACE ? ENOMEM : EIO));
}

}  // namespace

base::Status Library::removeTemporaryFiles() {
  for (std::string_view pattern : kTemporaryFilePatterns) {
    auto matches = expandPattern(WorkDir_, pattern);
    if (!matches) return base::fail(matches.error());
    for (const std::string& path : *matches) {
      // A file, or a folder when it is empty.
      if (std::remove(path.c_str()) != 0) return base::fail(base::systemError("remove " + path, errno));
      log_.info("removed temporary file", {{"path", path}});
    }
  }
  return base::ok();
}

}  // namespace library
