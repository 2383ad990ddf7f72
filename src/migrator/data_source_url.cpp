#include "migrator/data_source_url.h"

#include <fmt/format.h>

#include <cctype>

namespace migrator {
namespace {

base::Error parseError(std::string_view problem) {
  // The address itself stays out of the text: it may hold a password.
  return base::Error(fmt::format("parse data source: {}", problem));
}

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The length of a valid scheme at the start of `text` when a ":" follows
// it, else 0.
size_t schemeLength(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return 0;
  size_t i = 1;
  while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' ||
                             text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  return i < text.size() && text[i] == ':' ? i : 0;
}

base::Status checkEscapes(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) {
      return base::fail(parseError(fmt::format("invalid URL escape \"{}\"", text.substr(i, 3))));
    }
  }
  return base::ok();
}

}  // namespace

base::Result<std::string> redactedDataSource(std::string_view dataSource) {
  for (char c : dataSource) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return base::fail(parseError("net/url: invalid control character in URL"));
    }
  }
  if (dataSource.starts_with(':')) return base::fail(parseError("missing protocol scheme"));

  std::string_view beforeQuery = dataSource.substr(0, dataSource.find('?'));
  if (auto escapes = checkEscapes(beforeQuery.substr(0, beforeQuery.find('#'))); !escapes) {
    return base::fail(escapes.error());
  }

  size_t schemeLen = schemeLength(dataSource);
  std::string out;
  for (size_t i = 0; i < schemeLen; ++i) {
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(dataSource[i]))));
  }
  std::string_view rest = dataSource.substr(schemeLen);
  if (schemeLen == 0) {
    std::string_view firstSegment = beforeQuery.substr(0, beforeQuery.find('/'));
    if (firstSegment.find(':') != std::string_view::npos) {
      return base::fail(parseError("first path segment in URL cannot contain colon"));
    }
  } else {
    out.push_back(':');
    rest.remove_prefix(1);
  }

  if (rest.starts_with("//")) {
    std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      std::string_view userInfo = authority.substr(0, at);
      size_t colon = userInfo.find(':');
      if (colon != std::string_view::npos) {
        out.append("//").append(userInfo.substr(0, colon)).append(":******");
        rest.remove_prefix(2 + at);
      }
    }
  }
  out.append(rest);
  return out;
}

}  // namespace migrator
