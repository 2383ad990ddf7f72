// The page's files, served from memory by both transports.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"

namespace shell {

struct PageFile {
  std::string content;
  std::string mimeType;
};

class PageFiles {
 public:
  // `path` is relative with "/" between folders ("index.html",
  // "assets/index-4f2a.js"); a leading "/" is ignored.
  void add(std::string_view path, std::string content);

  // Every regular file under `folder`, read into memory.
  [[nodiscard]] static base::Result<PageFiles> fromFolder(const std::filesystem::path& folder);

  // The file a request path names ("/", "/index.html",
  // "/assets/app.js?v=2#top"; percent escapes decoded; "/" and the empty
  // path name "index.html"), or null. Paths that climb out with ".." name
  // nothing.
  const PageFile* find(std::string_view requestPath) const;

  bool empty() const { return files_.empty(); }

 private:
  std::map<std::string, PageFile, std::less<>> files_;
};

// By the file name's extension; "application/octet-stream" when unknown.
std::string mimeTypeFor(std::string_view path);

bool isHtml(const PageFile& file);

// `html` with `tag` placed right after its opening <head> element, or at
// its start when it has none, so that it runs before the page's scripts.
std::string withHeadTag(std::string_view html, std::string_view tag);

}  // namespace shell
