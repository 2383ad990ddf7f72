/*
 * Checks digests of strings, of input fed in pieces and of files against published values or
 * against each other. hexOf turns a one-shot digest into text and serves as the reference for the
 * file test. A Hasher takes update calls until finish, which returns the digest and leaves it
 * ready for new input.
 */
#include "base/hash.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace base {
namespace {

std::string hexOf(HashAlgorithm algorithm, std::string_view bytes) {
  Result<Digest> d = hashBytes(algorithm, bytes);
  EXPECT_TRUE(d.has_value());
  // A failed hash yields empty text, so the caller's comparison fails instead of dereferencing an
  // error.
  return d ? d->hex() : "";
}

TEST(HashTest, oneShotDigestsMatchKnownVectors) {
  EXPECT_EQ(hexOf(HashAlgorithm::kSha256, ""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hexOf(HashAlgorithm::kSha256, "abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hexOf(HashAlgorithm::kMd5, ""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(hexOf(HashAlgorithm::kMd5, "abc"), "900150983cd24fb0d6963f7d28e17f72");
  Result<Digest> raw = hashBytes(HashAlgorithm::kSha256, "abc");
  ASSERT_TRUE(raw);
  ASSERT_EQ(raw->bytes.size(), 32u);
  // The first and last raw bytes match the ends of the hex text, so the bytes are stored in the
  // order they are printed.
  EXPECT_EQ(raw->bytes[0], 0xba);
  EXPECT_EQ(raw->bytes[31], 0xad);
}

TEST(HashTest, incrementalHashingEqualsOneShotAndStartsOverAfterFinish) {
  std::string million(1'000'000, 'a');
  Hasher hasher(HashAlgorithm::kSha256);
  // 4099 does not divide 1,000,000: after 243 full pieces the last one has 3,943 bytes, so updates
  // do not line up with the hash's 64-byte blocks.
  for (size_t at = 0; at < million.size(); at += 4099)
    hasher.update(std::string_view(million).substr(at, 4099));
  Result<Digest> d = hasher.finish();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  hasher.update("abc");
  Result<Digest> again = hasher.finish();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // The moved-to hasher must work although the one it came from had already been finished twice.
  Hasher moved = std::move(hasher);
  moved.update("abc");
  EXPECT_EQ(moved.finish()->hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(HashTest, fileDigestCoversEveryChunkAndCountsBytes) {
  testing_support::TempDir dir;
  std::string content;
  // Running numbers make the content differ everywhere, so a chunk that was skipped, repeated or
  // swapped would change the digest. The size passes 3 MiB, which makes a single small read
  // insufficient.
  for (int i = 0; content.size() < (3u << 20) + 17; ++i) content += std::to_string(i) + ",";
  auto path = dir.write("package.zip", content);
  Result<FileDigest> d = hashFile(HashAlgorithm::kSha256, path);
  ASSERT_TRUE(d) << d.error().text();
  EXPECT_EQ(d->size, content.size());
  EXPECT_EQ(d->digest.hex(), hexOf(HashAlgorithm::kSha256, content));

  Result<FileDigest> empty = hashFile(HashAlgorithm::kMd5, dir.write("empty", ""));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size, 0u);
  EXPECT_EQ(empty->digest.hex(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(HashTest, fileDigestFailsOnMissingFileAndEndedContext) {
  testing_support::TempDir dir;
  Result<FileDigest> missing = hashFile(HashAlgorithm::kSha256, dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(),
            "failed to open " + (dir / "missing").string() + ": No such file or directory");

  auto [ctx, cancel] = withCancel(Context::background());
  // The context ends before the call and the file does exist, so the error can only come from the
  // context.
  cancel();
  Result<FileDigest> stopped = hashFile(HashAlgorithm::kSha256, dir.write("f", "data"), ctx);
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(is(stopped.error(), ErrCanceled));

  // On Linux a directory can be opened for reading and fails only when read, so this covers an
  // error after a successful open.
  Result<FileDigest> folder = hashFile(HashAlgorithm::kSha256, dir.path());
  ASSERT_FALSE(folder);
  EXPECT_NE(folder.error().text().find("Is a directory"), std::string::npos) << folder.error().text();
}

}  // namespace
}  // namespace base
