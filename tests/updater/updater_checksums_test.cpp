/*
 * Checks how the updater finds, reads and applies SHA-256 checksums, and how it reads an asset's
 * build information. Addresses are derived from the release, then FetchChecksums tries the asset's
 * own sidecar, checksums.txt and checksum.txt in that order, moving on when one can't be fetched
 * or yields no digest. The resulting map from file name to digest is what ValidateChecksum looks
 * names up in. The fake server supplies each answer, and the captured log shows which step was
 * taken.
 */
#include "updater/updater_test_support.h"

namespace updater {
namespace {

using fakes::Reply;

constexpr std::string_view kAsset = "app_linux_amd64.zip";
// Both digests are made up but well formed: 64 lowercase hex digits, the second as 63 + 1. No file
// content has to match them.
const std::string kDigest(64, 'a');
const std::string kOtherDigest = std::string(63, 'b') + "c";

TEST(ChecksumAddressTest, filesBesideTheAssetShareItsFolder) {
  Release release{.AssetURL = "https://example.com/download/1.2.3/app_linux_amd64.zip",
                  .AssetName = "app_linux_amd64.zip"};
  EXPECT_EQ(Updater::GetAssetChecksumURL(release),
            "https://example.com/download/1.2.3/app_linux_amd64.zip.sha256");
  EXPECT_EQ(Updater::GetChecksumURL(release), "https://example.com/download/1.2.3/checksums.txt");
  EXPECT_EQ(Updater::GetLegacyChecksumURL(release), "https://example.com/download/1.2.3/checksum.txt");
  EXPECT_EQ(Updater::GetAssetBuildInfoURL(release),
            "https://example.com/download/1.2.3/app_linux_amd64.zip.buildinfo.json");

  // This address doesn't end in the asset name, so nothing is cut off: it stays whole, query
  // included, and the file name is joined on without a slash.
  release.AssetURL = "https://example.com/assets/4711?download=1";
  EXPECT_EQ(Updater::GetChecksumURL(release), "https://example.com/assets/4711?download=1checksums.txt");
  EXPECT_EQ(Updater::GetAssetChecksumURL(release),
            "https://example.com/assets/4711?download=1app_linux_amd64.zip.sha256");
}

struct DigestCase {
  std::string text;
  // Empty when the text holds no acceptable digest.
  std::optional<std::string> digest;
};

void PrintTo(const DigestCase& c, std::ostream* out) { *out << c.text.substr(0, 40); }

class FindDigestTest : public ::testing::TestWithParam<DigestCase> {};

TEST_P(FindDigestTest, findsTheFirstWordOfSixtyFourHexDigits) {
  EXPECT_EQ(findSha256Digest(GetParam().text), GetParam().digest);
}

// The digest comes back in lowercase. A run of 63 or 65 digits is no match, nor is one touching a
// letter or an underscore, whereas a colon, comma or space ends the word. The last case shows that
// the search goes on after a run that is too long.
INSTANTIATE_TEST_SUITE_P(
    Sidecars, FindDigestTest,
    ::testing::Values(DigestCase{std::string(64, 'a'), std::string(64, 'a')},
                      DigestCase{std::string(64, 'A') + "  app.zip\n", std::string(64, 'a')},
                      DigestCase{"SHA256 (app.zip) = " + std::string(64, 'F'), std::string(64, 'f')},
                      DigestCase{"sha256:" + std::string(64, '1') + ",", std::string(64, '1')},
                      DigestCase{std::string(63, 'a'), std::nullopt},
                      DigestCase{std::string(65, 'a'), std::nullopt},
                      DigestCase{"x" + std::string(64, 'a'), std::nullopt},
                      DigestCase{std::string(64, 'a') + "_", std::nullopt},
                      DigestCase{std::string(64, 'g'), std::nullopt},
                      DigestCase{std::string(65, 'a') + " " + std::string(64, 'c'), std::string(64, 'c')}));

class FetchChecksumsTest : public UpdaterTest {
 protected:
  // The three checksum files of release 1.2.3 answer as given.
  void serve(Reply sidecar, Reply list, Reply legacy) {
    // These paths must agree with the asset address that releaseOf("1.2.3", ...) builds, because
    // the updater derives all three from it.
    feed.http().on("GET", "/download/1.2.3/app_linux_amd64.zip.sha256", sidecar);
    feed.http().on("GET", "/download/1.2.3/checksums.txt", list);
    feed.http().on("GET", "/download/1.2.3/checksum.txt", legacy);
  }

  base::Result<ChecksumMap> fetch() {
    Updater updater = makeUpdater();
    return updater.FetchChecksums(base::Context::background(), releaseOf("1.2.3", std::string(kAsset)));
  }

  const Reply missing{.status = 404, .body = "Not Found"};
};

// The sidecar names other.zip, yet the entry is stored under the asset's name, and the uppercase
// digest is lowered to equal kDigest. One request in total proves that the lists aren't asked once
// the sidecar has delivered.
TEST_F(FetchChecksumsTest, theSidecarIsKeyedByTheAssetWhateverNameItWrites) {
  serve({.body = "SHA256 (other.zip) = " + std::string(64, 'A') + "\n"}, missing, missing);
  auto checksums = fetch();
  ASSERT_TRUE(checksums) << checksums.error().text();
  EXPECT_EQ(*checksums, (ChecksumMap{{std::string(kAsset), kDigest}}));
  EXPECT_TRUE(capture->find("fetched asset checksum sidecar"));
  EXPECT_EQ(feed.http().requestCount(), 1u);
}

// The comment line is skipped, the "*" before a file name isn't part of the name, and entries for
// other files are kept, which makes two.
TEST_F(FetchChecksumsTest, aMissingSidecarFallsBackToTheList) {
  serve(missing,
        {.body = "# release 1.2.3\n" + kOtherDigest + "  other.zip\n" + kDigest + " *app_linux_amd64.zip\n"},
        missing);
  auto checksums = fetch();
  ASSERT_TRUE(checksums) << checksums.error().text();
  EXPECT_EQ(checksums->at(std::string(kAsset)), kDigest);
  EXPECT_EQ(checksums->size(), 2u);
  // The reason for falling back goes into the log, since the call itself succeeds and returns no
  // error.
  auto fallback = capture->find("asset sidecar unavailable, trying checksums.txt");
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->text("sidecar_err"), "failed to fetch sidecar checksum, status: 404");
  EXPECT_EQ(capture->find("fetched checksums")->text("count"), "2");
}

// The sidecar has text but no digest, and the list has only a comment and blank lines. A list
// without entries counts as a failure, not as an empty map, so the third file gets its turn. Its
// single line needs no newline at the end.
TEST_F(FetchChecksumsTest, aListOfCommentsOnlyFallsBackToTheLegacyList) {
  serve({.body = "no digest here"}, {.body = "# nothing\n\n   \n"},
        {.body = kDigest + "  app_linux_amd64.zip"});
  auto checksums = fetch();
  ASSERT_TRUE(checksums) << checksums.error().text();
  EXPECT_EQ(*checksums, (ChecksumMap{{std::string(kAsset), kDigest}}));
  EXPECT_EQ(capture->find("checksums.txt unavailable, trying legacy checksum.txt")->text("checksums_err"),
            "checksums file is empty");
  EXPECT_TRUE(capture->find("fetched legacy checksums"));
}

// Each file fails in its own way: a blank body, a 404 and a 500. The message must keep all three
// causes in the order tried, so an early failure isn't hidden by the last one.
TEST_F(FetchChecksumsTest, whenAllThreeFailTheErrorNamesEachAddressAndCause) {
  serve({.body = "  \n"}, missing, {.status = 500});
  auto checksums = fetch();
  ASSERT_FALSE(checksums);
  std::string base = feed.http().url("/download/1.2.3/");
  EXPECT_EQ(checksums.error().text(),
            "failed to fetch checksums (sidecar \"" + base +
                "app_linux_amd64.zip.sha256\" failed: sidecar checksum file is empty) (checksums \"" + base +
                "checksums.txt\" failed: failed to fetch checksums, status: 404) (legacy \"" + base +
                "checksum.txt\" failed: failed to fetch checksums, status: 500)");
}

// This updater is built directly, with nothing but a logger set. Building it succeeds; the refusal
// comes when the checksum address is used, and the count of zero shows that it comes before any
// request.
TEST_F(FetchChecksumsTest, aPlainHttpAddressIsNeverAsked) {
  Updater updater = *Updater::NewUpdater("zentri", "zentrisync-desktop", "1.0.0", false,
                                         UpdaterOptions{.logger = base::log::Logger(capture)});
  auto checksums =
      updater.FetchChecksums(base::Context::background(), releaseOf("1.2.3", std::string(kAsset)));
  ASSERT_FALSE(checksums);
  EXPECT_NE(checksums.error().text().find("only https addresses are accepted"), std::string::npos);
  EXPECT_EQ(feed.http().requestCount(), 0u);
}

TEST_F(UpdaterTest, validationLooksTheDigestUpByExactName) {
  Updater updater = makeUpdater();
  std::string data = "the new program";
  // The digest comes from the test's own helper, so the expected value doesn't rest on the code
  // under test.
  std::string digest = fakes::sha256Hex(data);
  ChecksumMap checksums{{"app.zip", digest}, {"other.zip", std::string(64, '0')}};

  EXPECT_TRUE(updater.ValidateChecksum(data, "app.zip", checksums));
  EXPECT_EQ(capture->find("checksum validation passed")->text("file"), "app.zip");

  // The name is listed but with another digest, so the message gives the expected and the computed
  // one.
  auto mismatch = updater.ValidateChecksum(data, "other.zip", checksums);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().text(),
            "checksum mismatch for other.zip: expected " + std::string(64, '0') + ", got " + digest);

  // Only the case of one letter differs from a listed name. That is reported as a missing entry,
  // not as a mismatch, and the data isn't accepted without a checksum.
  auto absent = updater.ValidateChecksum(data, "App.zip", checksums);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().text(), "no checksum found for file: App.zip");
}

TEST_F(UpdaterTest, buildInformationIsReadFromTheSidecar) {
  Release release = releaseOf("1.2.3", std::string(kAsset));
  Updater updater = makeUpdater();
  // The extra member "x" must be ignored, so a sidecar may gain fields without breaking this
  // reader.
  feed.http().on(
      "GET", "/download/1.2.3/app_linux_amd64.zip.buildinfo.json",
      Reply{.body = R"({"version":"1.2.3","commit":"abc1234","buildTime":"2026.03.23-11:12:38","x":1})"});
  auto info = updater.FetchAssetBuildInfo(base::Context::background(), release);
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_EQ(info->Version, "1.2.3");
  EXPECT_EQ(info->Commit, "abc1234");
  EXPECT_EQ(info->BuildTime, "2026.03.23-11:12:38");

  // Answering the same path again replaces the earlier reply. A number where text belongs is a
  // decoding error that names the field.
  feed.http().on("GET", "/download/1.2.3/app_linux_amd64.zip.buildinfo.json",
                 Reply{.body = R"({"commit":7})"});
  info = updater.FetchAssetBuildInfo(base::Context::background(), release);
  ASSERT_FALSE(info);
  EXPECT_TRUE(info.error().text().starts_with("failed to decode build info sidecar: "))
      << info.error().text();
  EXPECT_NE(info.error().text().find("\"commit\""), std::string::npos);

  feed.http().on("GET", "/download/1.2.3/app_linux_amd64.zip.buildinfo.json", Reply{.status = 404});
  info = updater.FetchAssetBuildInfo(base::Context::background(), release);
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().text(), "failed to fetch build info sidecar, status: 404");

  // A name of blanks counts as empty. The 404 reply is still in place, so the different message
  // shows that the name is checked before the status of any fetch could matter.
  release.AssetName = "  ";
  info = updater.FetchAssetBuildInfo(base::Context::background(), release);
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().text(), "release asset name is empty");
}

}  // namespace
}  // namespace updater
