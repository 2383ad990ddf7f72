/*
 * Checks the store of page files: which file a request path names, which type it is served as, how
 * a folder is read in, and where the bridge tag goes in a page. Files are kept by relative path
 * with their content and type, and a lookup that finds nothing gives null.
 */
#include "shell/page_files.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace shell {
namespace {

TEST(PageFilesTest, requestPathsNameTheStoredFiles) {
  PageFiles files;
  files.add("index.html", "<html>");
  // Added with a leading slash while the others have none; a request finds both kinds.
  files.add("/assets/index-4f2a.js", "js");
  files.add("assets/a b.css", "css");
  struct Case {
    std::string request;
    const char* content;  // null when nothing is found
  };
  // The root and the empty path mean index.html, and a query or fragment is cut off. Doubled
  // slashes and "." segments fall away, and %20 is decoded. A ".." is not resolved:
  // "/assets/../index.html" finds nothing although index.html is stored, and the encoded form
  // fares the same.
  const std::vector<Case> cases{
      {"/", "<html>"},
      {"", "<html>"},
      {"/index.html?x=1#top", "<html>"},
      {"/assets/index-4f2a.js", "js"},
      {"//assets/./index-4f2a.js", "js"},
      {"/assets/a%20b.css", "css"},
      {"/assets/../index.html", nullptr},
      {"/%2e%2e/index.html", nullptr},
      {"/assets\\..\\index.html", nullptr},
      {"/assets/", nullptr},
      {"/missing.js", nullptr},
      {"/bad%zzescape", nullptr},
  };
  for (const Case& c : cases) {
    const PageFile* file = files.find(c.request);
    if (!c.content) {
      EXPECT_EQ(file, nullptr) << c.request;
    } else {
      ASSERT_NE(file, nullptr) << c.request;
      EXPECT_EQ(file->content, c.content) << c.request;
    }
  }
}

TEST(PageFilesTest, typesComeFromTheExtension) {
  EXPECT_EQ(mimeTypeFor("index.html"), "text/html; charset=utf-8");
  // The extension is compared without regard to case.
  EXPECT_EQ(mimeTypeFor("assets/app.JS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(mimeTypeFor("logo.svg"), "image/svg+xml");
  EXPECT_EQ(mimeTypeFor("font.woff2"), "font/woff2");
  // The dot belongs to the folder name, so the file has no extension and gets the general binary
  // type.
  EXPECT_EQ(mimeTypeFor("v1.0/README"), "application/octet-stream");
}

TEST(PageFilesTest, aFolderIsReadWholeWithItsSubfolders) {
  testing_support::TempDir dir;
  dir.write("dist/index.html", "<html>");
  // The explicit length of 3 keeps the zero byte, which would otherwise end the text after "a".
  // The content must come back whole.
  dir.write("dist/assets/app.js", std::string("a\0b", 3));
  auto files = PageFiles::fromFolder(dir / "dist");
  ASSERT_TRUE(files);
  EXPECT_EQ(files->find("/assets/app.js")->content, std::string("a\0b", 3));
  EXPECT_EQ(files->find("/")->mimeType, "text/html; charset=utf-8");
  // An absent folder is a failure, not an empty set of files.
  EXPECT_FALSE(PageFiles::fromFolder(dir / "absent"));
}

TEST(PageFilesTest, theBridgeTagGoesBeforeThePagesOwnScripts) {
  const std::string tag = "<script src=\"/b.js\"></script>";
  struct Case {
    std::string html;
    std::string expected;
  };
  // The tag goes right after the opening head tag, whatever its case or attributes, and a header
  // element is not mistaken for it. Without a head it follows the doctype, and without either it
  // goes to the very front.
  const std::vector<Case> cases{
      {"<!doctype html><html><HEAD lang=x><script src=a.js></script></head></html>",
       "<!doctype html><html><HEAD lang=x>" + tag + "<script src=a.js></script></head></html>"},
      {"<html><header></header><head></head>", "<html><header></header><head>" + tag + "</head>"},
      {"  <!DOCTYPE html><body></body>", "  <!DOCTYPE html>" + tag + "<body></body>"},
      {"<body></body>", tag + "<body></body>"},
  };
  for (const Case& c : cases) EXPECT_EQ(withHeadTag(c.html, tag), c.expected) << c.html;
}

}  // namespace
}  // namespace shell
