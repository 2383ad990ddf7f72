/*
 * Pins down how upload errors are worded and classified, and how upload ids and addresses are
 * derived from what the service or a caller supplies. The classifiers differ in what they look at:
 * some accept the mere text of an error, while the transient check needs the status the error
 * carries. The address tests keep two rules apart, one for a known upload's id and one for a
 * Location answered by the service. Tables hold the cases, and failures name the input.
 */
#include "storage/tus_errors.h"

#include <gtest/gtest.h>

#include "base/context.h"
#include "storage/upload_location.h"

namespace storage {
namespace {

TEST(TusErrorsTest, statusErrorsCarryKindStatusAndAtMost256BytesOfBody) {
  // The body has 300 bytes and the text keeps the first 256, with no mark for the cut.
  auto e = tusStatusError(ErrOffsetMismatch, 409, std::string(300, 'x'));
  EXPECT_TRUE(base::is(e, ErrOffsetMismatch));
  EXPECT_EQ(e.text(), "client stream and server offsets are not synced: HTTP 409: " + std::string(256, 'x'));
  EXPECT_EQ(tusStatusError(ErrUploadNotFound, 404, "").text(), "upload does not exist: HTTP 404: <no body>");
}

TEST(TusErrorsTest, classifiers) {
  // The part up to and including the marker goes, and the blank at the end is trimmed.
  base::Error unexpected = tusStatusError(
      ErrUnexpectedResponse, 500, "code: ERR_UPLOAD_EXISTS: active upload in progress for this artifact ");
  EXPECT_EQ(extractUnexpectedTusError(unexpected).text(), "active upload in progress for this artifact");
  // An error without the marker keeps its text whole, prefix included.
  EXPECT_EQ(extractUnexpectedTusError(base::Error("other: thing")).text(), "other: thing");
  EXPECT_EQ(extractUnexpectedTusError(tusStatusError(ErrUnexpectedResponse, 503, "")).text(),
            "unexpected HTTP response code: HTTP 503: <no body>");
  // Blanks around the marker do not matter, and no message has to follow it.
  EXPECT_TRUE(IsActiveUploadConflictError(base::Error("  ERR_UPLOAD_EXISTS ")));
  EXPECT_FALSE(IsActiveUploadConflictError(std::nullopt));

  EXPECT_TRUE(isUploadMissingError(tusStatusError(ErrUploadNotFound, 410, "")));
  // A plain error has no kind to test, so the "HTTP 404" in its text is enough here.
  EXPECT_TRUE(isUploadMissingError(base::Error("proxy said HTTP 404: gone")));
  EXPECT_FALSE(isUploadMissingError(tusStatusError(ErrOffsetMismatch, 409, "")));

  EXPECT_TRUE(isExpectedTusUploadInterruption(base::wrap(base::ErrDeadlineExceeded, "upload")));
  // Cancellation reported only as text counts too, in any case of letters; so does the conflict
  // marker in lower case below.
  EXPECT_TRUE(isExpectedTusUploadInterruption(base::Error("child said: Context Cancelled")));
  EXPECT_TRUE(isExpectedTusUploadInterruption(base::Error("err_upload_exists")));
  EXPECT_FALSE(isExpectedTusUploadInterruption(base::Error("disk full")));
  EXPECT_FALSE(isExpectedTusUploadInterruption(std::nullopt));
}

TEST(TusErrorsTest, summaryIsTrimmedAndCut) {
  EXPECT_EQ(summarizeTusError(std::nullopt), "");
  // An error with blank text still has to say something, whereas no error at all gives an empty
  // summary.
  EXPECT_EQ(summarizeTusError(base::Error("   ")), "interrupted");
  EXPECT_EQ(summarizeTusError(base::Error(" short ")), "short");
  // The cut is at 160 bytes and the dots come on top, 163 in all.
  EXPECT_EQ(summarizeTusError(base::Error(std::string(200, 'a'))), std::string(160, 'a') + "...");
}

struct IdCase {
  std::string location;
  std::string id;
};

TEST(UploadLocationTest, uploadIdIsTheLastPathElement) {
  // The id is percent-decoded, so a%2Bb becomes a+b. A trailing slash and a query are dropped, a
  // backslash separates like a slash, and an address without a path gives ".".
  const std::vector<IdCase> cases = {
      {"http://h/files/abc", "abc"}, {"http://h/files/abc/", "abc"},
      {"/files/a%2Bb", "a+b"},       {"http://h", "."},
      {"files\\win", "win"},         {"http://h/files/x?y=1", "x"},
  };
  for (const auto& c : cases) {
    auto id = uploadIDFromLocation(c.location);
    ASSERT_TRUE(id) << c.location;
    EXPECT_EQ(*id, c.id) << c.location;
  }
}

struct AddressCase {
  std::string endpoint;
  std::string known;
  std::string address;  // empty: refused
};

TEST(UploadLocationTest, knownUploadsResolveUnderTheEndpoint) {
  // An endpoint gets its missing slash and loses its query before the id is appended. A path from
  // the root or a full address replaces the endpoint's own, while "..", an inner slash, a blank
  // and an empty id are refused.
  const std::vector<AddressCase> cases = {
      {"http://h:1/files/", "abc", "http://h:1/files/abc"},
      {"http://h:1/files", "abc", "http://h:1/files/abc"},
      {"http://h:1/v1/files?x=1", "a+b", "http://h:1/v1/files/a+b"},
      {"http://h:1/files/", "/other/abc", "http://h:1/other/abc"},
      {"http://h:1/files/", "http://k:2/files/z", "http://k:2/files/z"},
      {"http://h:1/files/", "..", ""},
      {"http://h:1/files/", "a/b", ""},
      {"http://h:1/files/", "a b", ""},
      {"http://h:1/files/", "", ""},
  };
  for (const auto& c : cases) {
    auto address = knownUploadAddress(c.endpoint, c.known);
    if (c.address.empty()) {
      EXPECT_FALSE(address) << c.known;
    } else {
      ASSERT_TRUE(address) << c.known << ": " << address.error().text();
      EXPECT_EQ(*address, c.address);
    }
  }
  // A Location follows the usual rule for relative references: without a trailing slash the last
  // element, "files", is replaced. knownUploadAddress adds the slash first and so keeps it.
  EXPECT_EQ(*resolveLocation("http://h:1/files", "abc"), "http://h:1/abc");
  EXPECT_EQ(*resolveLocation("http://h:1/files/", "abc"), "http://h:1/files/abc");
  EXPECT_FALSE(parseEndpoint("ftp://h/files"));
  EXPECT_FALSE(parseEndpoint("not a url"));
}

TEST(UploadLocationTest, aLocationOfAnotherSchemeIsRefused) {
  // A full address is not resolved against the endpoint, so its scheme has to be checked by
  // itself.
  for (std::string location : {"ftp://23", "file:///etc/passwd", "gopher://k/files/z"}) {
    auto address = resolveLocation("http://h:1/files/", location);
    ASSERT_FALSE(address) << location << " gave " << *address;
    EXPECT_EQ(address.error().text(), "parse \"" + location + "\": not an http or https address");
  }
}

// "Not now" rather than "no": only these are asked again.
TEST(TusErrorsTest, onlyTimeOutsTooManyRequestsAndServerTroubleAreTransient) {
  for (int status : {408, 429, 500, 502, 503, 504}) {
    EXPECT_TRUE(isTransientStatusError(tusStatusError(ErrUnexpectedResponse, status, ""))) << status;
    // Wrapping must not hide the status, as callers add context to errors on the way up.
    EXPECT_TRUE(
        isTransientStatusError(base::wrap(tusStatusError(ErrUnexpectedResponse, status, ""), "while")))
        << status;
  }
  // 501 and 505 show that the rule is a list of statuses, not everything from 500 up.
  for (int status : {400, 403, 404, 409, 412, 413, 501, 505}) {
    EXPECT_FALSE(isTransientStatusError(tusStatusError(ErrUnexpectedResponse, status, ""))) << status;
  }
  // The same words without a carried status do not count, unlike in isUploadMissingError.
  EXPECT_FALSE(isTransientStatusError(base::Error("unexpected HTTP response code: HTTP 503: <no body>")));
  // A 500 is transient by its number, but the conflict marker in the body overrules that: another
  // attempt holds the artifact.
  EXPECT_FALSE(isTransientStatusError(tusStatusError(
      ErrUnexpectedResponse, 500, "ERR_UPLOAD_EXISTS: active upload in progress for this artifact")));
}

}  // namespace
}  // namespace storage
