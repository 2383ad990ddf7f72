/*
 * Turns texts into upload addresses and back with libcurl's URL parser. The functions that need a
 * parsed address start with parse, whose handle has passed the http or https check, change the
 * handle if they must, and read the result back with part. knownUploadAddress and
 * uploadIDFromLocation are opposites for a bare id: one appends it, encoded, to the endpoint's
 * path, the other decodes the last path element.
 */
#include "storage/upload_location.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cctype>
#include <memory>

#include "base/url_encoding.h"

namespace storage {
namespace {

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlFree>;

// curl_url_get allocates the text, which has to go back through curl_free; a null pointer is fine
// there, so part can return early.
struct CurlText {
  char* p = nullptr;
  ~CurlText() { curl_free(p); }
};

constexpr size_t kMaxUploadID = 256;

base::Error urlError(std::string_view what, std::string_view text, CURLUcode code) {
  return base::Error(fmt::format("parse {:?}: {}: {}", text, what, curl_url_strerror(code)));
}

base::Result<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  CurlText out;
  CURLUcode rc = curl_url_get(u, which, &out.p, flags);
  // libcurl reports a missing query or fragment as an error; here it is just empty text.
  if (rc == CURLUE_NO_QUERY || rc == CURLUE_NO_FRAGMENT) return std::string();
  if (rc != CURLUE_OK) return base::fail(base::Error(curl_url_strerror(rc)));
  return std::string(out.p);
}

// Every address of an upload is http or https, whatever a reply says.
base::Status checkScheme(CURLU* u, std::string_view text) {
  auto scheme = part(u, CURLUPART_SCHEME);
  if (!scheme || (*scheme != "http" && *scheme != "https")) {
    return base::fail(base::Error(fmt::format("parse {:?}: not an http or https address", text)));
  }
  return base::ok();
}

base::Result<Url> parse(std::string_view text) {
  Url u(curl_url());
  if (!u) return base::fail("out of memory");
  std::string s(text);
  // With flags 0 libcurl guesses no scheme, so a text that starts with a host name is refused.
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, s.c_str(), 0); rc != CURLUE_OK) {
    return base::fail(urlError("invalid address", text, rc));
  }
  if (auto checked = checkScheme(u.get(), text); !checked) return base::fail(checked.error());
  return u;
}

bool isAbsolute(std::string_view location) {
  size_t colon = location.find("://");
  if (colon == std::string_view::npos || colon == 0) return false;
  // A path whose query holds a full address is still relative: its "/" or "?" before the "://"
  // fails this test.
  for (char c : location.substr(0, colon)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

base::Result<std::string> parseEndpoint(std::string_view endpoint) {
  auto u = parse(endpoint);
  if (!u) return base::fail(u.error());
  return part(u->get(), CURLUPART_URL);
}

// How a bare name resolves depends on the endpoint's last slash: with "abc", the path /files/
// gives /files/abc but /files gives /abc. knownUploadAddress therefore builds the path for an id
// itself.
base::Result<std::string> resolveLocation(std::string_view endpoint, std::string_view location) {
  auto u = parse(endpoint);
  if (!u) return base::fail(u.error());
  std::string ref(location);
  // Setting a relative reference on a parsed address resolves it.
  if (CURLUcode rc = curl_url_set(u->get(), CURLUPART_URL, ref.c_str(), 0); rc != CURLUE_OK) {
    return base::fail(urlError("invalid location", location, rc));
  }
  // An absolute location brings its own scheme.
  if (auto checked = checkScheme(u->get(), location); !checked) return base::fail(checked.error());
  return part(u->get(), CURLUPART_URL);
}

base::Status checkUploadID(std::string_view id) {
  auto bad = [&] { return base::fail(base::Error(fmt::format("invalid upload id {:?}", id))); };
  // A lone "." or ".." has only allowed characters but would act as a path step, so both are
  // refused by name.
  if (id.empty() || id.size() > kMaxUploadID || id == "." || id == "..") return bad();
  for (char c : id) {
    bool allowed = std::isalnum(static_cast<unsigned char>(c)) ||
                   std::string_view("-._~+=@").find(c) != std::string_view::npos;
    if (!allowed) return bad();
  }
  return base::ok();
}

base::Result<std::string> knownUploadAddress(std::string_view endpoint, std::string_view known) {
  if (isAbsolute(known)) {
    auto u = parse(known);
    if (!u) return base::fail(u.error());
    return part(u->get(), CURLUPART_URL);
  }
  if (known.starts_with('/')) return resolveLocation(endpoint, known);
  if (auto checked = checkUploadID(known); !checked) return base::fail(checked.error());
  auto u = parse(endpoint);
  if (!u) return base::fail(u.error());
  auto path = part(u->get(), CURLUPART_PATH);
  if (!path) return base::fail(path.error());
  std::string collection = *path;
  if (!collection.ends_with('/')) collection.push_back('/');
  std::string address = collection + base::escapePathSegment(known);
  // Setting a part to null removes it; the endpoint's own query or fragment would otherwise trail
  // the upload's address.
  curl_url_set(u->get(), CURLUPART_QUERY, nullptr, 0);
  curl_url_set(u->get(), CURLUPART_FRAGMENT, nullptr, 0);
  if (CURLUcode rc = curl_url_set(u->get(), CURLUPART_PATH, address.c_str(), 0); rc != CURLUE_OK) {
    return base::fail(urlError("invalid upload address", address, rc));
  }
  return part(u->get(), CURLUPART_URL);
}

base::Result<std::string> uploadIDFromLocation(std::string_view location) {
  std::string path;
  if (isAbsolute(location)) {
    auto u = parse(location);
    if (!u) return base::fail(u.error());
    auto p = part(u->get(), CURLUPART_PATH);
    if (!p) return base::fail(p.error());
    path = *p;
  } else {
    path = std::string(location.substr(0, location.find_first_of("?#")));
  }
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  if (path.empty()) return std::string(".");
  size_t sep = path.find_last_of("/\\");
  std::string last = sep == std::string::npos ? path : path.substr(sep + 1);
  // Decoded only after the split, so an encoded slash stays part of the id: /files/a%2Fb gives
  // a/b, not b.
  auto id = base::unescapePath(last);
  if (!id) return base::fail(id.error());
  return *id;
}

}  // namespace storage
