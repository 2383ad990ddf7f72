/*
 * Splits an address into its parts and writes it out again. parseUrl rejects control characters,
 * then peels a shrinking view: fragment, scheme, query, authority and at last the path, so a "?"
 * or "/" inside the fragment is not taken for a delimiter. The first failure ends the parse, and
 * the caller gets an error instead of a partly filled Url. The query stays raw until query()
 * decodes it, and toStringWithoutUserinfo() joins the raw parts but has to encode the fragment
 * anew.
 */
#include "base/url.h"

#include <fmt/format.h>

namespace base {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Characters a host name (with its port) may hold as they are.
bool allowedInHost(char c) {
  if (isAlpha(c) || isDigit(c)) return true;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '[':
    case ']':
      return true;
    default:
      // The bytes of a multi-byte UTF-8 character are all 0x80 or above, so such names pass. Where
      // char is signed, 0xC3 would compare as -61 without the cast.
      return static_cast<unsigned char>(c) >= 0x80;
  }
}

// The scheme and what follows its ":", or no scheme when the text does not
// start with one.
Status splitScheme(std::string_view text, std::string& scheme, std::string_view& rest) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (isAlpha(c)) continue;
    if (isDigit(c) || c == '+' || c == '-' || c == '.') {
      // A leading digit or sign means there is no scheme: "8080:x" stays whole in rest, while a
      // leading ":" is an error.
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return fail("missing protocol scheme");
      scheme = std::string(text.substr(0, i));
      rest = text.substr(i + 1);
      return ok();
    }
    break;
  }
  rest = text;
  return ok();
}

Status parseAuthority(std::string_view authority, Url& url) {
  // The last "@" divides: "a@b@host" gives the userinfo "a@b" and the host "host".
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    url.userinfo = std::string(authority.substr(0, at));
    authority = authority.substr(at + 1);
  }
  for (char c : authority) {
    if (c == '%') return fail("invalid URL escape in host name");
    if (!allowedInHost(c)) return fail(fmt::format("invalid character {:?} in host name", std::string(1, c)));
  }
  url.host = std::string(authority);
  return ok();
}

}  // namespace

Result<Url> parseUrl(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return fail("invalid control character in URL");
  }
  Url url;
  std::string_view rest = text;
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    auto fragment = unescapePath(rest.substr(hash + 1));
    if (!fragment) return fail(fragment.error());
    url.fragment = std::move(*fragment);
    rest = rest.substr(0, hash);
  }
  // rest is input and output at once. splitScheme takes its text by value, so writing rest does
  // not disturb the scan.
  if (auto scheme = splitScheme(rest, url.scheme, rest); !scheme) return fail(scheme.error());
  if (size_t question = rest.find('?'); question != std::string_view::npos) {
    url.rawQuery = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  // The query is already cut off, so "zentri:token/x?a=1" ends here with the opaque part "token/x"
  // and the raw query "a=1"; both path fields stay empty.
  if (!url.scheme.empty() && !rest.starts_with("/")) {
    url.opaque = std::string(rest);
    return url;
  }
  if (rest.starts_with("//")) {
    rest = rest.substr(2);
    // Without a slash this is npos, and substr then takes all of rest as the authority.
    size_t slash = rest.find('/');
    url.hasAuthority = true;
    if (auto authority = parseAuthority(rest.substr(0, slash), url); !authority)
      return fail(authority.error());
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  }
  auto path = unescapePath(rest);
  if (!path) return fail(path.error());
  url.path = std::move(*path);
  url.rawPath = std::string(rest);
  return url;
}

// Where decodeForm fails, this drops the pair and goes on: "a=1&b=%zz&c" yields a with "1" and c
// with an empty value.
FormValues Url::query() const {
  FormValues values;
  std::string_view rest = rawQuery;
  while (!rest.empty()) {
    size_t end = rest.find('&');
    std::string_view pair = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    size_t eq = pair.find('=');
    auto key = unescapeQuery(pair.substr(0, eq));
    auto value = eq == std::string_view::npos ? Result<std::string>(std::string{})
                                              : unescapeQuery(pair.substr(eq + 1));
    if (!key || !value) continue;
    values.emplace_back(std::move(*key), std::move(*value));
  }
  return values;
}

std::string Url::toStringWithoutUserinfo() const {
  std::string out;
  if (!scheme.empty()) out.append(scheme).push_back(':');
  if (!opaque.empty()) {
    out += opaque;
  } else {
    if (hasAuthority) out.append("//").append(host);
    out += rawPath;
  }
  if (!rawQuery.empty()) out.append("?").append(rawQuery);
  if (!fragment.empty()) out.append("#").append(escapePathSegment(fragment));
  return out;
}

}  // namespace base
