/*
 * Feeds Unpack archives that a well-behaved packer would not produce and checks both the error
 * text and what is left on disk. The fixture's helper writes the entries to an archive, then
 * unpacks it into dest. The tests show the order Unpack keeps: it extracts entry by entry, stops
 * at the first refused one, reads manifest.yml from the destination, and then checks that the
 * listed files exist and have the listed size.
 */
#include "packer/unpack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "packer/crafted_archive.h"
#include "support/temp_dir.h"

namespace packer {
namespace {

using testing::CraftedEntry;
using ::testing::ElementsAre;
using testing::Form;
using ::testing::HasSubstr;
using testing::listFolder;

// Lists a single file, a.mp4, of 3 bytes, which fits the content "abc". The checksum is not a real
// digest, and unpacking still succeeds below, so the digest is not compared there.
const std::string kManifest =
    "version: \"1.0\"\ncreatedAt: 2026-03-01T14:05:09Z\n"
    "files:\n    - path: a.mp4\n      size: 3\n      checksum: sha256:x\n";

class UnpackTest : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
  // Two levels below the temporary folder, so a file that escapes upwards lands inside dir, where
  // the tests can find it.
  std::filesystem::path dest = dir / "box" / "dest";

  // The folder is made here because the tests hand Unpack an existing destination.
  void SetUp() override { std::filesystem::create_directories(dest); }

  base::Result<Manifest> unpack(Form form, const std::vector<CraftedEntry>& entries) {
    auto archive = dir / (form == Form::kZip ? "in.zip" : "in.tar");
    testing::writeArchive(archive, form, entries);
    return Unpack(archive, dest);
  }
};

// One bad entry with the exact error expected for it. An empty tarText means that tar gives the
// same text as zip.
struct HostileCase {
  std::string label;
  CraftedEntry entry;
  std::string zipText;
  std::string tarText;  // when it differs from the zip text
};

TEST_F(UnpackTest, hostileEntryNamesFailAndWriteNothingOutside) {
  using Kind = CraftedEntry::Kind;
  const std::vector<HostileCase> cases = {
      {"parent",
       {"../x", "evil"},
       "file \"../x\" contains path separator: package should not contain directories",
       ""},
      {"nested",
       {"a/b", "evil"},
       "file \"a/b\" contains path separator: package should not contain directories",
       ""},
      // The zip reader turns "\\" into "/", as names written on Windows need.
      {"backslash",
       {"a\\b", "evil"},
       "file \"a/b\" contains path separator: package should not contain directories",
       "file \"a\\\\b\" contains path separator: package should not contain directories"},
      {"drive",
       {"C:x", "evil"},
       "file \"C:x\" contains path components: package should not contain directories",
       ""},
      {"dotdot", {"..", "evil"}, "invalid file name: \"..\"", ""},
      {"folder",
       {"sub/", "", Kind::kDirectory},
       "zip contains directory entry \"sub/\": package should not contain directories",
       "tar contains directory entry \"sub/\": package should not contain directories"},
  };
  for (Form form : {Form::kZip, Form::kTar}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.label + (form == Form::kZip ? " zip" : " tar"));
      // All cases share one destination, so it is emptied first; files from the case before would
      // spoil the listing.
      std::filesystem::remove_all(dest);
      std::filesystem::create_directories(dest);
      // The bad entry stands between two good ones, and the manifest is valid, so the refusal can
      // only come from that entry and its effect on the neighbours can be seen.
      auto m =
          unpack(form, {{"first.mp4", "ok"}, c.entry, {"after.mp4", "late"}, {"manifest.yml", kManifest}});
      ASSERT_FALSE(m);
      std::string want = form == Form::kTar && !c.tarText.empty() ? c.tarText : c.zipText;
      EXPECT_EQ(m.error().text(), want);
      // What came before stays; nothing after the refused entry is written.
      EXPECT_THAT(listFolder(dest), ElementsAre("first.mp4"));
      // "../x" taken from dest would be box/x, which would show up in this listing.
      EXPECT_THAT(listFolder(dir / "box"), ElementsAre("dest"));
      EXPECT_FALSE(std::filesystem::exists(dir / "x"));
    }
  }
}

TEST_F(UnpackTest, tarSymlinkEntryBecomesAPlainFileAndIsNotFollowed) {
  auto outside = dir.write("secret.txt", "keep");
  // If the first entry were created as a link, the second one, of the same name, would write "abc"
  // through it into secret.txt.
  auto m = unpack(Form::kTar, {{"a.mp4", "", CraftedEntry::Kind::kSymlink, outside.string()},
                               {"a.mp4", "abc"},
                               {"manifest.yml", kManifest}});
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_FALSE(std::filesystem::is_symlink(dest / "a.mp4"));
  EXPECT_EQ(testing_support::TempDir::read(dest / "a.mp4"), "abc");
  EXPECT_EQ(testing_support::TempDir::read(outside), "keep");
}

TEST_F(UnpackTest, aLinkAlreadyInTheDestinationIsNotWrittenThrough) {
  auto outside = dir.write("secret.txt", "keep");
  std::filesystem::create_symlink(outside, dest / "a.mp4");
  auto m = unpack(Form::kZip, {{"a.mp4", "abc"}, {"manifest.yml", kManifest}});
  // Here the link exists before unpacking starts, and the entry must fail instead of replacing it
  // or following it.
  ASSERT_FALSE(m);
  EXPECT_THAT(m.error().text(), HasSubstr("failed to create destination file: "));
  EXPECT_EQ(testing_support::TempDir::read(outside), "keep");
}

TEST_F(UnpackTest, missingManifestFailsAfterExtractingTheRest) {
  auto m = unpack(Form::kZip, {{"a.mp4", "abc"}});
  ASSERT_FALSE(m);
  EXPECT_THAT(m.error().text(), HasSubstr("can't read manifest file: open "));
  // The manifest is looked for only after extraction, so a.mp4 is already in place when the error
  // comes.
  EXPECT_THAT(listFolder(dest), ElementsAre("a.mp4"));
}

TEST_F(UnpackTest, shorterFileThanListedIsASizeMismatch) {
  // "ab" has 2 bytes where the manifest lists 3.
  auto m = unpack(Form::kTar, {{"a.mp4", "ab"}, {"manifest.yml", kManifest}});
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().text(), "file size mismatch: a.mp4 should be 3 but was 2");
}

TEST_F(UnpackTest, listedFileMissingFromArchiveCannotBeOpened) {
  auto m = unpack(Form::kZip, {{"manifest.yml", kManifest}});
  ASSERT_FALSE(m);
  EXPECT_THAT(m.error().text(), HasSubstr("can't open downloaded file a.mp4: "));
}

TEST_F(UnpackTest, manifestNamesOutsideTheFolderAreNotLookedUp) {
  // The file exists, with the listed size of 3, right where "../outside.mp4" leads from dest. Only
  // a check of the name itself can make this fail.
  dir.write("box/outside.mp4", "abc");
  std::string manifest =
      "version: \"1.0\"\nfiles:\n    - path: ../outside.mp4\n      size: 3\n      checksum: sha256:x\n";
  auto m = unpack(Form::kZip, {{"manifest.yml", manifest}});
  ASSERT_FALSE(m);
  EXPECT_THAT(
      m.error().text(),
      HasSubstr(
          "can't open downloaded file ../outside.mp4: file \"../outside.mp4\" contains path separator"));
}

TEST_F(UnpackTest, notAnArchiveFails) {
  auto bogus = dir.write("bogus.zip", "this is not a zip");
  EXPECT_FALSE(Unpack(bogus, dest));
  // A path with no file behind it must also come back as an error.
  EXPECT_FALSE(Unpack(dir / "absent.tar", dest));
}

}  // namespace
}  // namespace packer
