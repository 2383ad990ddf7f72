/*
 * Checks that a status error keeps its HTTP code once further text is wrapped around it, and that
 * the request description used for messages holds only the method and the address.
 */
#include "base/http/errors.h"

#include <gtest/gtest.h>

namespace http {
namespace {

TEST(HttpErrorsTest, statusErrorCarriesItsCodeThroughWrapping) {
  base::Error err = base::wrap(statusError(503, "server returned non-OK status: 503"), "failed to list");

  EXPECT_EQ(err.text(), "failed to list: server returned non-OK status: 503");
  EXPECT_TRUE(base::is(err, ErrStatus));
  EXPECT_EQ(statusCodeOf(err), 503);
  EXPECT_EQ(statusError(404).text(), "unexpected HTTP status 404");
  EXPECT_EQ(statusCodeOf(base::Error("plain")), std::nullopt);
}

TEST(HttpErrorsTest, requestDescriptionLeavesOutCredentialsAndQuery) {
  struct Case {
    const char* method;
    const char* url;
    const char* expected;
  };
  for (const Case& c : {
           Case{"GET", "https://example.test/feeds/videos.xml?channel_id=UC1",
                "GET https://example.test/feeds/videos.xml"},
           Case{"POST", "https://user:pw@example.test:8443/a/b#frag", "POST https://example.test:8443/a/b"},
           Case{"HEAD", "http://example.test", "HEAD http://example.test"},
           Case{"GET", "http://a@b@example.test?x", "GET http://example.test"},
           Case{"GET", "relative/path?q", "GET relative/path"},
       }) {
    EXPECT_EQ(describeRequest(c.method, c.url), c.expected) << c.url;
  }
}

}  // namespace
}  // namespace http
