/*
 * Runs AssetHandler::Extract on archives and bare programs and checks the file it returns, its
 * mode and what stays on disk. Archives come from writeArchive, so they can hold names and links
 * that lead out of the extraction folder. Refusals are checked by listing the whole test root
 * before and after the call and comparing the two lists. The archive tests run for both zip and
 * tar.gz; the bare program tests cover the other asset names.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/env_override.h"
#include "support/temp_dir.h"
#include "zentriupdate/archive_builder.h"
#include "zentriupdate/asset_handler.h"

namespace zentriupdate {
namespace {

namespace fs = std::filesystem;
using testing_support::ArchiveEntry;
using testing_support::ArchiveFormat;
using Kind = ArchiveEntry::Kind;

// Lists relative paths, sorted because directory order is unspecified, so two calls can be
// compared directly. It compares names, not contents, and links are listed without being followed.
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    out.push_back(fs::relative(it->path(), root).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Uses lstat so that a symlink shows up as a link and not as its target. The result holds the file
// type along with the permission bits, so callers mask it or use S_ISREG.
mode_t modeOf(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(::lstat(file.c_str(), &info), 0) << file;
  return info.st_mode;
}

class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(staging);
    fs::permissions(staging, fs::perms::owner_all);
  }

  // Places the archive in the staging folder, beside the folder Extract will create, so it also
  // appears in the before and after listings.
  fs::path archive(std::string name, ArchiveFormat format, const std::vector<ArchiveEntry>& entries) {
    fs::path path = staging / name;
    testing_support::writeArchive(path, format, entries);
    return path;
  }

  // Extract works without a feed client or a progress callback, so both are left empty. The asset
  // name, not the path of the download, decides whether the file is treated as an archive.
  base::Result<fs::path> extract(const fs::path& download, std::string_view assetName) {
    AssetHandler handler(nullptr, {}, AssetHandlerOptions{.folder = staging, .logger = base::log::Logger()});
    return handler.Extract(download, assetName);
  }

  testing_support::TempDir root;
  fs::path staging = root / "staging";
};

struct BadEntry {
  std::string label;
  ArchiveEntry entry;
  // Where the message says the entry would land, below the test's root.
  std::string landing;
};

void PrintTo(const BadEntry& bad, std::ostream* out) { *out << bad.label; }

class BadEntryTest : public ExtractTest,
                     public ::testing::WithParamInterface<std::tuple<ArchiveFormat, BadEntry>> {};

TEST_P(BadEntryTest, isRefusedAndLeavesNothingBehind) {
  // Takes a copy of the parameter, which lets the entry's name be changed below.
  auto [format, bad] = GetParam();
  if (format == ArchiveFormat::zip && bad.entry.kind == Kind::hardlink)
    GTEST_SKIP() << "zip has no hard links";
  // Moves an absolute name under the test's root, "/abs" becoming <root>/abs, so that a faulty
  // extraction would write there and not at the top of the real file system.
  if (bad.entry.name.starts_with('/')) bad.entry.name = (root.path() / bad.entry.name.substr(1)).string();
  // A valid program precedes the bad entry, so an extraction that writes as it goes has something
  // to clean up when it reaches the refusal.
  fs::path download = archive(format == ArchiveFormat::zip ? "app.zip" : "app.tar.gz", format,
                              {{.name = "zentrisync-desktop", .content = "new program"}, bad.entry});
  std::vector<std::string> before = tree(root.path());

  auto extracted = extract(download, download.filename().string());
  ASSERT_FALSE(extracted) << *extracted;
  std::string expected = "failed to extract archive: invalid file path: ";
  EXPECT_TRUE(extracted.error().text().starts_with(expected)) << extracted.error().text();
  // An empty landing means that just the start of the message is checked.
  if (!bad.landing.empty()) {
    EXPECT_EQ(extracted.error().text(), expected + (root.path() / bad.landing).string());
  }
  EXPECT_EQ(tree(root.path()), before);
}

// Entries are resolved from <root>/staging/<extract folder>, so two steps up reach the root and
// "../../evil" lands at <root>/evil. "a/../../../evil" goes down one and up three, which ends in
// the same place. Backslashes count as separators too. A link is judged by where its target leads,
// and /etc/passwd lies outside the root, so its landing stays empty.
const std::vector<BadEntry> kBadEntries{
    BadEntry{"dotdot", {.name = "../../evil", .content = "x"}, "evil"},
    BadEntry{"backslashes", {.name = "..\\..\\evil.exe", .content = "x"}, "evil.exe"},
    BadEntry{"climbsAfterDescending", {.name = "a/../../../evil", .content = "x"}, "evil"},
    BadEntry{"absolute", {.name = "/abs", .content = "x"}, "abs"},
    BadEntry{"theFolderItself", {.name = "./", .kind = Kind::folder}, ""},
    BadEntry{"symlinkOut", {.name = "link", .kind = Kind::symlink, .target = "../../evil"}, "evil"},
    BadEntry{"symlinkAbsolute", {.name = "link", .kind = Kind::symlink, .target = "/etc/passwd"}, ""},
};
// Zip archives have no hard links.
const BadEntry kBadHardLink{
    "hardlinkOut", {.name = "hard", .kind = Kind::hardlink, .target = "../../evil"}, "evil"};

// GoogleTest wants unique test names made of letters, digits and underscores, so the format is put
// before the label: "zip_dotdot" and "tarGz_dotdot".
std::string badEntryName(const ::testing::TestParamInfo<std::tuple<ArchiveFormat, BadEntry>>& info) {
  return std::string(std::get<0>(info.param) == ArchiveFormat::zip ? "zip_" : "tarGz_") +
         std::get<1>(info.param).label;
}

INSTANTIATE_TEST_SUITE_P(Entries, BadEntryTest,
                         ::testing::Combine(::testing::Values(ArchiveFormat::zip, ArchiveFormat::tarGz),
                                            ::testing::ValuesIn(kBadEntries)),
                         badEntryName);
INSTANTIATE_TEST_SUITE_P(HardLinks, BadEntryTest,
                         ::testing::Combine(::testing::Values(ArchiveFormat::tarGz),
                                            ::testing::Values(kBadHardLink)),
                         badEntryName);

class ValidArchiveTest : public ExtractTest, public ::testing::WithParamInterface<ArchiveFormat> {};

TEST_P(ValidArchiveTest, givesTheFirstProgramInByteOrderAsARegularFileWithMode0755) {
  // The upper-case .ZIP and the short .tgz show that both spellings are recognised as archives.
  std::string name = GetParam() == ArchiveFormat::zip ? "APP_LINUX_AMD64.ZIP" : "app_linux_amd64.tgz";
  // Three files have the wanted name, stored in the reverse of byte order: 'B' (0x42) sorts before
  // 'a' (0x61), and 'a' before 'z' (0x7A). Taking the first one stored would give "top"; the right
  // answer is "in B". "B/Zentrisync-desktop" would sort even earlier but differs in case, so it
  // doesn't count.
  fs::path download = archive(
      name, GetParam(),
      {{.name = "zentrisync-desktop", .content = "top"},
       {.name = "a/zentrisync-desktop", .content = "in a"},
       {.name = "B/", .kind = Kind::folder, .mode = 0755},
       {.name = "B/./zentrisync-desktop", .content = "in B", .mode = 04777},
       {.name = "B/Zentrisync-desktop", .content = "other case"},
       {.name = "B/README", .content = "readme"},
       {.name = "B/zentrisync-desktop-helper", .kind = Kind::symlink, .target = "zentrisync-desktop"}});

  auto extracted = extract(download, name);
  ASSERT_TRUE(extracted) << extracted.error().text();
  EXPECT_EQ(extracted->filename(), "zentrisync-desktop");
  EXPECT_EQ(extracted->parent_path().filename(), "B");
  EXPECT_EQ(testing_support::TempDir::read(*extracted), "in B");
  EXPECT_TRUE(S_ISREG(modeOf(*extracted)));
  // The entry was stored with 04777, so the setuid bit and the write permission for group and
  // others must be gone.
  EXPECT_EQ(modeOf(*extracted) & 07777, 0755u);
  fs::path folder = extracted->parent_path().parent_path();
  EXPECT_TRUE(folder.filename().string().starts_with("zentriupdate-extract-"));
  EXPECT_EQ(folder.parent_path(), staging);
  EXPECT_EQ(modeOf(folder) & 0777, 0700u);
  // This link stays inside the folder, so it is skipped and does not make the extraction fail.
  EXPECT_FALSE(fs::exists(folder / "B" / "zentrisync-desktop-helper")) << "links are never created";
}

TEST_P(ValidArchiveTest, anArchiveWithoutTheProgramLeavesNoFolder) {
  // Each entry comes close but doesn't count: a program under another name, the right name as a
  // link, which is not created, and the right name with .exe added.
  fs::path download =
      archive(GetParam() == ArchiveFormat::zip ? "app.zip" : "app.tar.gz", GetParam(),
              {{.name = "real/zentrisync", .content = "program"},
               {.name = "zentrisync-desktop", .kind = Kind::symlink, .target = "real/zentrisync"},
               {.name = "zentrisync-desktop.exe", .content = "a Windows build"}});
  std::vector<std::string> before = tree(root.path());
  auto extracted = extract(download, download.filename().string());
  ASSERT_FALSE(extracted);
  EXPECT_EQ(extracted.error().text(), "failed to find executable in archive: no executable found in archive");
  EXPECT_EQ(tree(root.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Formats, ValidArchiveTest,
                         ::testing::Values(ArchiveFormat::zip, ArchiveFormat::tarGz),
                         [](const auto& info) { return info.param == ArchiveFormat::zip ? "zip" : "tarGz"; });

TEST_F(ExtractTest, aDamagedArchiveLeavesNoFolder) {
  // The name promises a gzip-compressed tar, so the plain text is opened as an archive and fails
  // there; it is not taken for a bare program.
  fs::path download = root.write("staging/app.tar.gz", "this is no gzip stream");
  std::vector<std::string> before = tree(root.path());
  auto extracted = extract(download, "app.tar.gz");
  ASSERT_FALSE(extracted);
  EXPECT_TRUE(extracted.error().text().starts_with("failed to extract archive: "))
      << extracted.error().text();
  EXPECT_EQ(tree(root.path()), before);
}

TEST_F(ExtractTest, anyOtherNameIsTheExecutableItselfMovedUnchanged) {
  fs::path download = root.write("staging/zentriupdate-download-abc", "bare program");
  fs::permissions(download, fs::perms::owner_read | fs::perms::owner_write);
  // A lone .gz is not an archive suffix here, so the file is taken as the program itself, and its
  // bytes are neither unpacked nor changed.
  auto extracted = extract(download, "zentrisync-desktop_linux_amd64.gz");
  ASSERT_TRUE(extracted) << extracted.error().text();
  EXPECT_EQ(*extracted, staging / "zentriupdate-asset-zentrisync-desktop_linux_amd64.gz");
  EXPECT_EQ(testing_support::TempDir::read(*extracted), "bare program");
  // The download had 0600, so the execute permission comes from Extract.
  EXPECT_EQ(modeOf(*extracted) & 07777, 0755u);
  EXPECT_FALSE(fs::exists(download));
}

TEST_F(ExtractTest, withoutAFolderTheUpdatesGoToAPrivateFolderOfTheApplicationFolder) {
  // Points the configuration folder into the test's root, which keeps the handler away from the
  // user's real one. Nothing here creates "config", so Extract has to make the whole path down to
  // "updates".
  platform::testing::EnvOverride config("XDG_CONFIG_HOME", (root / "config").c_str());
  fs::path download = root.write("staging/zentriupdate-download-abc", "bare program");
  AssetHandler handler(nullptr, {}, AssetHandlerOptions{.logger = base::log::Logger()});
  auto extracted = handler.Extract(download, "zentrisync-desktop_linux_amd64");
  ASSERT_TRUE(extracted) << extracted.error().text();
  EXPECT_EQ(*extracted,
            root / "config" / "Zentrisync" / "updates" / "zentriupdate-asset-zentrisync-desktop_linux_amd64");
  EXPECT_EQ(modeOf(extracted->parent_path()) & 0777, 0700u);
}

TEST_F(ExtractTest, aBareAssetNameThatIsNoFileNameIsRefused) {
  fs::path download = root.write("staging/zentriupdate-download-abc", "bare program");
  // The asset name becomes part of the target's file name, so one with a slash in it must be
  // refused, and the download has to stay where it was.
  auto extracted = extract(download, "a/..");
  ASSERT_FALSE(extracted);
  EXPECT_TRUE(fs::exists(download));
}

}  // namespace
}  // namespace zentriupdate
