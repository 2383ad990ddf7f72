// Addresses taken apart the way a browser or the platform's web pages write
// them: scheme, authority, path, query and fragment, with the path and the
// fragment percent-decoded once.
//
//   zentri://zentrisync/channel-auth/abc?status_token=t#top
//   scheme   host       path             rawQuery       fragment
//
// Parsing is strict where an address could be misread (control characters,
// bad escapes, characters that have no place in a host name) and says what
// was wrong without quoting the address, which may carry a secret.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/url_encoding.h"

namespace base {

struct Url {
  std::string scheme;  // as written; compare without case
  // "//" followed the scheme: the address has an authority, maybe empty.
  bool hasAuthority = false;
  std::string userinfo;  // as written, without the "@"
  std::string host;      // host and port ("example.test:8443"), decoded
  std::string path;      // decoded once
  std::string rawPath;   // as written
  // Everything after the scheme when there is no authority and no "/":
  // "zentri:token/x" has the opaque part "token/x".
  std::string opaque;
  std::string rawQuery;  // as written, without the "?"
  std::string fragment;  // decoded once, without the "#"

  // The query's pairs in order, each half query-decoded. Pairs that do not
  // decode, or hold a ";", are left out, as browsers do.
  FormValues query() const;

  // The address written out again from its raw parts, without the userinfo;
  // `rawQuery` may have been replaced.
  std::string toStringWithoutUserinfo() const;
};

[[nodiscard]] Result<Url> parseUrl(std::string_view text);

}  // namespace base
