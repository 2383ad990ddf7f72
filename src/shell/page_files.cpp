/*
 * Loads the page's files into a map and finds them again by request path. `add` stores each file
 * under a relative name with "/" between folders, and `find` brings a request path into that same
 * form, so both sides must agree on it. The content type is settled when a file is added, not when
 * it is served. `withHeadTag` is separate from the map: it returns a changed copy of a page's
 * text.
 */
#include "shell/page_files.h"

#include <fmt/format.h>

#include <array>
#include <fstream>
#include <sstream>
#include <utility>

#include "base/strings.h"
#include "base/url_encoding.h"

namespace shell {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kMimeTypes{{
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".txt", "text/plain; charset=utf-8"},
    {".wasm", "application/wasm"},
}};

// The stored name a request path names, or empty when it names none.
std::string storedName(std::string_view requestPath) {
  // Cut before decoding, so an escaped "%3F" stays part of the name and does not start a query.
  requestPath = requestPath.substr(0, requestPath.find_first_of("?#"));
  auto decoded = base::unescapePath(requestPath);
  if (!decoded) return {};
  std::string name;
  // Split after decoding, so "%2e%2e" is seen as ".." and refused. "/assets//./app.js" becomes
  // "assets/app.js".
  for (const std::string& segment : base::split(*decoded, "/")) {
    if (segment.empty() || segment == ".") continue;
    if (segment == ".." || segment.find('\\') != std::string::npos) return {};
    if (!name.empty()) name += '/';
    name += segment;
  }
  return name.empty() ? "index.html" : name;
}

}  // namespace

void PageFiles::add(std::string_view path, std::string content) {
  while (path.starts_with('/')) path.remove_prefix(1);
  // A second file of the same name replaces the first.
  files_.insert_or_assign(std::string(path), PageFile{std::move(content), mimeTypeFor(path)});
}

base::Result<PageFiles> PageFiles::fromFolder(const std::filesystem::path& folder) {
  PageFiles files;
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(folder, ec);
  if (ec) return base::fail(fmt::format("read page folder {}: {}", folder.string(), ec.message()));
  for (const auto& entry : it) {
    if (!entry.is_regular_file(ec)) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    // Tests `in` and not `content`: a file that failed to open is an error, while an empty one
    // only sets the fail bit of `content` and is stored empty.
    if (!in) return base::fail(fmt::format("read page file {}", entry.path().string()));
    files.add(entry.path().lexically_relative(folder).generic_string(), std::move(content).str());
  }
  return files;
}

const PageFile* PageFiles::find(std::string_view requestPath) const {
  std::string name = storedName(requestPath);
  if (name.empty()) return nullptr;
  auto it = files_.find(name);
  return it == files_.end() ? nullptr : &it->second;
}

std::string mimeTypeFor(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = base.rfind('.');
  if (dot != std::string_view::npos) {
    // Only the last extension counts, in any case: "app.min.JS" gives ".js". Dots in folder names
    // were cut off with the folders.
    std::string extension = base::toLowerAscii(base.substr(dot));
    for (const auto& [known, type] : kMimeTypes) {
      if (extension == known) return std::string(type);
    }
  }
  return "application/octet-stream";
}

bool isHtml(const PageFile& file) { return file.mimeType.starts_with("text/html"); }

std::string withHeadTag(std::string_view html, std::string_view tag) {
  // Positions found in the lowered copy are used on `html`, so both must have the same length.
  std::string lower = base::toLowerAscii(html);
  size_t at = 0;
  for (size_t head = lower.find("<head"); head != std::string::npos; head = lower.find("<head", head + 1)) {
    char next = head + 5 < lower.size() ? lower[head + 5] : '\0';
    // Passes over longer names such as "<header>", where the next character is "e".
    if (next != '>' && next != ' ' && next != '\t' && next != '\n' && next != '\r') continue;
    // In "<html><head><title>" the head starts at 6 and its ">" is at 11, so the tag goes in at
    // 12.
    size_t end = lower.find('>', head);
    if (end != std::string::npos) at = end + 1;
    break;
  }
  // Zero can only mean that no complete head was found, since a position behind a ">" is at least
  // 1.
  if (at == 0) {
    // Behind a doctype, which must stay first or the page renders in quirks mode.
    size_t start = lower.find_first_not_of(" \t\r\n");
    if (start != std::string::npos && lower.compare(start, 9, "<!doctype") == 0) {
      size_t end = lower.find('>', start);
      if (end != std::string::npos) at = end + 1;
    }
  }
  std::string out(html.substr(0, at));
  out.append(tag);
  out.append(html.substr(at));
  return out;
}

}  // namespace shell
