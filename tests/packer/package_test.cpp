/*
 * Tests the life of a package: NewPackage creates the archive, PackFile adds entries, and Close
 * appends manifest.yml as the last one. Results are checked from outside with zipinfo and unzip,
 * from the raw leading bytes, and by unpacking again. Zip and tar differ when the stated size is
 * wrong: zip accepts it and the mismatch shows on unpacking, while tar fails during packing or
 * closing. The fixture gives each test its own folder and a fake clock.
 */
#include "packer/package.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "base/fake_clock.h"
#include "base/hash.h"
#include "packer/crafted_archive.h"
#include "packer/unpack.h"
#include "support/temp_dir.h"

namespace packer {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Returns what the command prints on standard output, read until the pipe closes. If the shell
// can't be started the result is empty, so the caller's expectations on the text fail. The exit
// status is not looked at.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Reads the whole file and cuts it, so a file shorter than n gives all it has.
std::string headOf(const std::filesystem::path& file, size_t n) {
  std::string all = testing_support::TempDir::read(file);
  return all.substr(0, std::min(n, all.size()));
}

class PackageTest : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
  base::FakeClock clock;

  // Inputs go into a media subfolder, apart from the uploads folder, which also lets tests see
  // that entries carry the base name only.
  std::filesystem::path media(const std::string& name, const std::string& content) {
    return dir.write("media/" + name, content);
  }
};

TEST_F(PackageTest, zipHoldsStoredEntriesByBaseNameWithManifestLast) {
  auto video = media("abc.mp4", std::string(100000, 'v'));
  auto info = media("abc.info.json", "{}");
  auto pkg = NewPackage(dir / "uploads", "abc.zip", clock);
  ASSERT_TRUE(pkg) << pkg.error().text();
  pkg->SetAppVersion("0.9.1");
  ASSERT_TRUE(pkg->PackFile(video, 100000, "sha256:aa"));
  ASSERT_TRUE(pkg->PackFile(info, 2, "sha256:bb"));
  ASSERT_TRUE(pkg->Close());
  EXPECT_EQ(pkg->Path(), dir / "uploads" / "abc.zip");

  std::string listing = run("zipinfo " + pkg->Path().string());
  std::vector<std::string> lines;
  // Keeps only the zipinfo lines that start with file permissions, which drops its header and
  // totals. A last line without a line break would not be counted.
  for (size_t pos = 0, end; (end = listing.find('\n', pos)) != std::string::npos; pos = end + 1) {
    std::string line = listing.substr(pos, end - pos);
    if (line.starts_with("-rw")) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 3u) << listing;
  // "stor" is zipinfo's word for an entry kept without compression.
  for (const auto& line : lines) EXPECT_THAT(line, HasSubstr(" stor ")) << line;
  EXPECT_TRUE(lines[0].ends_with(" abc.mp4"));
  EXPECT_TRUE(lines[1].ends_with(" abc.info.json"));
  EXPECT_TRUE(lines[2].ends_with(" manifest.yml"));
  EXPECT_THAT(run("unzip -tq " + pkg->Path().string()), HasSubstr("No errors detected"));

  std::filesystem::create_directory(dir / "out");
  auto m = Unpack(pkg->Path(), dir / "out");
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->AppVersion, "0.9.1");
  // The test never moves the fake clock, so the creation time must equal its current reading
  // exactly.
  EXPECT_EQ(m->CreatedAt, clock.now());
  EXPECT_THAT(m->Files, ElementsAre(FileInfo{"abc.mp4", 100000, "sha256:aa"},
                                    FileInfo{"abc.info.json", 2, "sha256:bb"}));
  EXPECT_EQ(testing_support::TempDir::read(dir / "out" / "abc.mp4"), std::string(100000, 'v'));
}

// The digest computed while the archive is written is that of the file on
// disk, and the archive is as valid as one written without it.
TEST_F(PackageTest, aPackageMadeWithItsChecksumAnswersTheDigestOfTheFileOnDisk) {
  auto video = media("v.mp4", std::string((3 << 20) + 17, 'v'));  // aligned, several copy steps
  auto audio = media("v.m4a", std::string(5000, 'a'));
  auto info = media("v.info.json", "{}");
  struct Case {
    std::string name;
    bool computeWhileWriting;
    std::vector<std::filesystem::path> files;
  };
  // The cases cover a zip with several files, a zip made with the option off, a tar, and a zip
  // that holds nothing but its manifest.
  const Case cases[] = {
      {"c.zip", true, {video, audio, info}},
      {"c-after.zip", false, {video, info}},
      {"c.tar", true, {audio, info}},
      {"empty.zip", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pkg = NewPackage(dir / "uploads", c.name, clock, {.checksum = c.computeWhileWriting});
    ASSERT_TRUE(pkg) << pkg.error().text();
    for (const auto& f : c.files) {
      // The real size is passed because Unpack, run on the result below, compares each listed size
      // with the extracted file.
      ASSERT_TRUE(pkg->PackFile(f, static_cast<int64_t>(std::filesystem::file_size(f)), "sha256:x"));
    }
    // Called with the option on and off alike, so a digest must be returned even when none was
    // asked for at creation.
    auto sum = pkg->CloseWithChecksum();
    ASSERT_TRUE(sum) << sum.error().text();
    auto onDisk = base::hashFile(base::HashAlgorithm::kSha256, pkg->Path());
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(sum->hex, onDisk->digest.hex());
    EXPECT_EQ(sum->bytes, static_cast<int64_t>(std::filesystem::file_size(pkg->Path())));
    auto out = dir / ("out-" + c.name);
    std::filesystem::create_directory(out);
    auto m = Unpack(pkg->Path(), out);
    ASSERT_TRUE(m) << m.error().text();
    // The manifest is an entry of the archive but not of its own list, so the counts are equal,
    // and zero for the empty package.
    EXPECT_EQ(m->Files.size(), c.files.size());
    if (c.name.ends_with(".zip")) {
      EXPECT_THAT(run("unzip -tq " + pkg->Path().string()), HasSubstr("No errors detected"));
    }
  }
}

TEST_F(PackageTest, formFollowsTheExactTarExtension) {
  struct Case {
    // Only a lower-case ".tar" at the very end selects tar. "a.TAR" and "x.tar.gz" become zip
    // files whatever their names suggest.
    std::string name;
    bool tar;
  } cases[] = {{"a.tar", true}, {"a.TAR", false}, {"a.zip", false}, {"noext", false}, {"x.tar.gz", false}};
  for (const auto& c : cases) {
    auto pkg = NewPackage(dir / "forms", c.name, clock);
    ASSERT_TRUE(pkg) << c.name;
    ASSERT_TRUE(pkg->Close());
    std::string head = headOf(pkg->Path(), 512);
    if (c.tar) {
      // A tar header is a 512-byte block with its magic text at offset 257.
      EXPECT_EQ(head.substr(257, 5), "ustar") << c.name;
    } else {
      // The signature of a zip local file header. The length 4 is given explicitly to build the
      // string from exactly those bytes.
      EXPECT_EQ(head.substr(0, 4), std::string("PK\x03\x04", 4)) << c.name;
    }
  }
}

TEST_F(PackageTest, emptyPackageStillHoldsManifestWithEmptyList) {
  for (const char* name : {"e.zip", "e.tar"}) {
    auto pkg = NewPackage(dir / "uploads", name, clock);
    ASSERT_TRUE(pkg);
    ASSERT_TRUE(pkg->Close());
    auto out = dir / (std::string("out-") + name);
    std::filesystem::create_directory(out);
    auto m = Unpack(pkg->Path(), out);
    ASSERT_TRUE(m) << m.error().text();
    EXPECT_EQ(m->Version, "1.0");
    EXPECT_TRUE(m->Files.empty());
    EXPECT_THAT(testing::listFolder(out), ElementsAre("manifest.yml"));
  }
}

// The package writes its own manifest.yml at the end, so a packed file of that name gives two
// entries with the same name, the caller's first. Neither is listed among the files.
TEST_F(PackageTest, aPackedManifestFileIsAnEntryButNotListed) {
  auto own = media("manifest.yml", "not ours\n");
  auto pkg = NewPackage(dir / "uploads", "m.zip", clock);
  ASSERT_TRUE(pkg);
  ASSERT_TRUE(pkg->PackFile(own, 9, "sha256:x"));
  EXPECT_TRUE(pkg->manifest().Files.empty());
  ASSERT_TRUE(pkg->Close());
  std::string listing = run("zipinfo -1 " + pkg->Path().string());
  EXPECT_EQ(listing, "manifest.yml\nmanifest.yml\n");
}

TEST_F(PackageTest, statedSizeGoesIntoZipManifestUnchecked) {
  auto f = media("a.mp4", "12345");
  auto pkg = NewPackage(dir / "uploads", "s.zip", clock);
  ASSERT_TRUE(pkg);
  // The file has 5 bytes, yet packing and closing succeed with 999. The wrong number is noticed
  // only when Unpack compares it with the extracted file.
  ASSERT_TRUE(pkg->PackFile(f, 999, "sha256:x"));
  ASSERT_TRUE(pkg->Close());
  EXPECT_EQ(pkg->manifest().Files.at(0).Size, 999);
  std::filesystem::create_directory(dir / "out");
  auto m = Unpack(pkg->Path(), dir / "out");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().text(), "file size mismatch: a.mp4 should be 999 but was 5");
}

TEST_F(PackageTest, tarFailsWhenDataIsLongerThanStated) {
  auto f = media("a.mp4", "1234567890");
  auto pkg = NewPackage(dir / "uploads", "l.tar", clock);
  ASSERT_TRUE(pkg);
  // The tar header promises 4 bytes and the file has 10, so the failure comes from this very call.
  auto packed = pkg->PackFile(f, 4, "sha256:x");
  ASSERT_FALSE(packed);
  EXPECT_EQ(packed.error().text(), "failed to pack item: write too long");
}

TEST_F(PackageTest, tarFailsAtNextHeaderOrCloseWhenDataIsShorter) {
  auto shortFile = media("a.mp4", "123");
  auto other = media("b.mp4", "x");
  {
    auto pkg = NewPackage(dir / "uploads", "n.tar", clock);
    ASSERT_TRUE(pkg);
    // Too little data is not an error yet: the entry stays open until another header is due.
    ASSERT_TRUE(pkg->PackFile(shortFile, 10, "sha256:x"));
    auto next = pkg->PackFile(other, 1, "sha256:y");
    ASSERT_FALSE(next);
    // 10 bytes were promised and 3 written, so 7 are missing. The message names the new item,
    // b.mp4, and not the short a.mp4.
    EXPECT_EQ(next.error().text(), "failed to write header for item b.mp4: missed writing 7 bytes");
  }
  {
    auto pkg = NewPackage(dir / "uploads", "c.tar", clock);
    ASSERT_TRUE(pkg);
    ASSERT_TRUE(pkg->PackFile(shortFile, 10, "sha256:x"));
    // Close has to write the manifest's header, so it meets the same shortage and names
    // manifest.yml.
    auto closed = pkg->Close();
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().text(), "failed to write header for item manifest.yml: missed writing 7 bytes");
  }
}

TEST_F(PackageTest, aZipHeaderThatCannotBeWrittenNamesItsItem) {
  auto f = media("a.mp4", "12345");
  std::filesystem::create_directories(dir / "uploads");
  // Every write to this device fails with "no space left".
  std::filesystem::create_symlink("/dev/full", dir / "uploads" / "full.zip");
  auto pkg = NewPackage(dir / "uploads", "full.zip", clock);
  // Creation must succeed, since opening the device works and only writing to it fails. That
  // leaves the error to the first header.
  ASSERT_TRUE(pkg) << pkg.error().text();
  auto packed = pkg->PackFile(f, 5, "sha256:x");
  ASSERT_FALSE(packed);
  EXPECT_THAT(packed.error().text(), ::testing::StartsWith("failed to write header for item a.mp4: "));
}

TEST_F(PackageTest, tarRoundTripKeepsContentAndManifest) {
  auto f = media("clip.webm", std::string(70000, 'w'));
  auto pkg = NewPackage(dir / "uploads", "r.tar", clock);
  ASSERT_TRUE(pkg);
  ASSERT_TRUE(pkg->PackFile(f, 70000, "sha256:w"));
  ASSERT_TRUE(pkg->Close());
  std::filesystem::create_directory(dir / "out");
  auto m = Unpack(pkg->Path(), dir / "out");
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_THAT(m->Files, ElementsAre(FileInfo{"clip.webm", 70000, "sha256:w"}));
  EXPECT_EQ(testing_support::TempDir::read(dir / "out" / "clip.webm"), std::string(70000, 'w'));
}

TEST_F(PackageTest, aNewPackageTruncatesAnEarlierOne) {
  dir.write("uploads/t.zip", std::string(500000, 'z'));
  auto pkg = NewPackage(dir / "uploads", "t.zip", clock);
  ASSERT_TRUE(pkg);
  ASSERT_TRUE(pkg->Close());
  // With no files packed the new archive holds just a small manifest, so any remainder of the
  // 500000 old bytes would exceed this limit.
  EXPECT_LT(std::filesystem::file_size(pkg->Path()), 1000u);
}

TEST_F(PackageTest, missingInputFileFailsWithItsCause) {
  auto pkg = NewPackage(dir / "uploads", "x.zip", clock);
  ASSERT_TRUE(pkg);
  auto packed = pkg->PackFile(dir / "nope.mp4", 1, "");
  ASSERT_FALSE(packed);
  EXPECT_THAT(packed.error().text(), HasSubstr("can't pack an item: open "));
}

TEST_F(PackageTest, unwritableWorkFolderFailsCreation) {
  // A plain file where the folder should be blocks creation even for root, which missing write
  // permission would not.
  dir.write("blocker", "file, not folder");
  auto pkg = NewPackage(dir / "blocker", "x.zip", clock);
  ASSERT_FALSE(pkg);
}

}  // namespace
}  // namespace packer
