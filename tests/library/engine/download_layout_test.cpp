/*
 * Lays out folder trees in a temporary directory and checks which files walkOwnFiles visits there,
 * in what order, and what links and a missing root do to the walk. walked() turns one walk into a
 * list of root-relative paths, so a test compares the whole visit list at once. The last test
 * needs no tree and checks the path helpers normalizedFolder and fullPathOf on literal spellings.
 */
#include "library/engine/download_layout.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace library {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChannel = "UCaaaaaaaaaaaaaaaaaaaaaa";

class DownloadLayoutTest : public ::testing::Test {
 protected:
  // Keeps the paths in the order the callback receives them and does not sort, so comparing the
  // result also checks the order of the walk.
  std::vector<std::string> walked(const fs::path& root) {
    std::vector<std::string> seen;
    auto done = walkOwnFiles(root, [&](const OwnFile& f) {
      EXPECT_EQ(f.path, root / f.channelFolder / f.videoID / f.name);
      seen.push_back(fs::relative(f.path, root).string());
    });
    EXPECT_TRUE(done) << done.error().text();
    return seen;
  }

  testing_support::TempDir dir_;
};

TEST_F(DownloadLayoutTest, onlyFilesOfAVideoFolderInAChannelFolderAreVisitedInLexicalOrder) {
  const fs::path root = dir_ / "downloads";
  // The video folder's name has eleven characters; the refused folders below have ten (abcdefghij)
  // and twelve (holidays2023).
  std::string video = std::string(kChannel) + "/abcdefghijk/";
  for (const std::string& name : std::vector<std::string>{
           video + "b.mp4",
           video + "A.part",
           video + "abcdefghijk.info.json",
           std::string(kChannel) + "/Bbcdefghijk/x.mp4",
           // Not the layout: too shallow, too deep, a folder not named by a
           // video id, the packages' folder, a name no channel id has.
           "abcdefghijk.mp4",
           std::string(kChannel) + "/abcdefghijk.mp4",
           video + "nested/abcdefghijk.mp4",
           std::string(kChannel) + "/holidays2023/clip.mp4",
           std::string(kChannel) + "/abcdefghij/clip.mp4",
           "uploads/abcdefghijk/abcdefghijk.mp4",
           "uploads/abcdefghijk.zip",
           "My Videos/abcdefghijk/clip.mp4",
       }) {
    dir_.write("downloads/" + name, "x");
  }
  // Links are never followed, and a link is no file of ours.
  fs::create_directories(dir_ / "elsewhere/abcdefghijk");
  dir_.write("elsewhere/abcdefghijk/user.mp4", "x");
  // The targets exist, so a link left out of the result was skipped and not merely dangling. The
  // writes above must come first, as they create the folders that hold the links.
  fs::create_directory_symlink(dir_ / "elsewhere", root / "UClinkedchannel");
  fs::create_directory_symlink(dir_ / "elsewhere/abcdefghijk", root / kChannel / "linkedvideo");
  fs::create_symlink(dir_ / "elsewhere/abcdefghijk/user.mp4", root / video / "c.mp4");

  // The order is by byte value, not alphabetical: 'B' (0x42) comes before 'a' (0x61), so the
  // Bbcdefghijk folder leads and A.part precedes abcdefghijk.info.json.
  EXPECT_EQ(walked(root), (std::vector<std::string>{
                              std::string(kChannel) + "/Bbcdefghijk/x.mp4",
                              video + "A.part",
                              video + "abcdefghijk.info.json",
                              video + "b.mp4",
                          }));
}

TEST_F(DownloadLayoutTest, aRootThatIsALinkIsFollowed) {
  dir_.write(std::string("real/") + kChannel + "/abcdefghijk/v.mp4", "x");
  fs::create_directory_symlink(dir_ / "real", dir_ / "downloads");
  // walked() also checks each path against the root it was given, so the walk must report files
  // below "downloads" and not below the link's target "real".
  EXPECT_EQ(walked(dir_ / "downloads"),
            (std::vector<std::string>{std::string(kChannel) + "/abcdefghijk/v.mp4"}));
}

TEST_F(DownloadLayoutTest, aMissingRootEndsTheWalkWithTheSystemsError) {
  auto done = walkOwnFiles(dir_ / "absent", [](const OwnFile&) { ADD_FAILURE(); });
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text(), "open " + (dir_ / "absent").string() + ": no such file or directory");
}

TEST(NormalizedFolderTest, everySpellingOfOneFolderGivesOneRoot) {
  const fs::path cwd = fs::current_path();
  EXPECT_EQ(normalizedFolder("/data/downloads/"), fs::path("/data/downloads"));
  // "." drops out, "x/.." cancels itself and the doubled slash at the end goes.
  EXPECT_EQ(normalizedFolder("/data/./x/../downloads//"), fs::path("/data/downloads"));
  EXPECT_EQ(normalizedFolder("downloads/"), cwd / "downloads");
  EXPECT_EQ(normalizedFolder("./downloads"), cwd / "downloads");
  // Here the trailing slash is the whole path and has to stay.
  EXPECT_EQ(normalizedFolder("/"), fs::path("/"));
  EXPECT_EQ(fullPathOf("/data/downloads", "UC1/abcdefghijk/./v.mp4"),
            "/data/downloads/UC1/abcdefghijk/v.mp4");
}

}  // namespace
}  // namespace library
