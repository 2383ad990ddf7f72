/*
 * Exercises the writing of carried bytes to disk as private executables and icon files, and the
 * sweeping and deletion of those copies. Each test builds a CarriedCopies over the folder `tmp`
 * inside the fixture's own temporary directory, then checks both the returned results and what is
 * on disk. A log handler shared between the fixture and the object under test shows how often a
 * copy was written or a stale file removed. Nothing waits for files to grow old: their
 * modification times are set back instead.
 */
#include "assets/carried_copies.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "base/log/capturing_handler.h"
#include "base/proc/run.h"
#include "support/temp_dir.h"

namespace assets {
namespace {

namespace fs = std::filesystem;
using std::chrono_literals::operator""h;

// A real shell script rather than filler bytes, so that a test can start the written copy and
// compare its output.
const std::string kDeno = "#!/bin/sh\necho deno stand-in\n";
const std::string kZentriupdate = "#!/bin/sh\necho zentriupdate stand-in\n";
// The literal has no zero byte, so building the string from a char pointer keeps all 12 bytes: the
// 8 of the PNG signature and "icon".
const std::string kIcon = "\x89PNG\r\n\x1a\nicon";

// The result is built from the string's own pointer and length. The callers pass namespace-scope
// constants, so those bytes stay valid for the whole run.
CarriedBytes bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string readFile(const fs::path& path) { return testing_support::TempDir::read(path); }

// Sets the file's modification time `age` into the past.
void age(const fs::path& path, base::Duration age) {
  auto then = std::chrono::system_clock::now() - age;
  auto since = then.time_since_epoch();
  // Splits the time into whole seconds and a rest, as timespec wants it: 12.5 s becomes tv_sec 12
  // and tv_nsec 500000000. The cast cuts towards zero, so for times after the epoch the rest lies
  // between 0 and 999999999, the range utimensat accepts.
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = seconds.count();
  times[0].tv_nsec = times[1].tv_nsec =
      std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count();
  // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The iterator yields entries in no specified order, so the names are sorted to let tests compare
// the whole list.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().native());
  std::sort(names.begin(), names.end());
  return names;
}

class CarriedCopiesTest : public testing::Test {
 protected:
  // Creates only the outer directory. `folder` stays absent, so a test can let CarriedCopies make
  // it or put something else in its place first.
  CarriedCopiesTest() { fs::create_directories(dir.path()); }

  CarriedCopies makeCopies(CarriedBytes icon = bytesOf(kIcon)) {
    // The callback reads `folder` through the fixture when it is called, not when the object is
    // built.
    return CarriedCopies([this]() -> base::Result<fs::path> { return folder; },
                         {bytesOf(kDeno), bytesOf(kZentriupdate), icon}, base::log::Logger(capture));
  }

  testing_support::TempDir dir;
  // Must stay below `dir`: members are initialized in declaration order, and this one reads
  // dir.path().
  fs::path folder = dir.path() / "tmp";
  std::shared_ptr<base::log::CapturingHandler> capture = std::make_shared<base::log::CapturingHandler>();
};

TEST_F(CarriedCopiesTest, writesTheCarriedBytesOnceIntoAPrivateFolder) {
  CarriedCopies copies = makeCopies();
  auto deno = copies.InitDeno();
  ASSERT_TRUE(deno) << deno.error().text();
  fs::path path = deno->Path();
  EXPECT_EQ(path.parent_path(), folder);
  EXPECT_TRUE(path.filename().native().starts_with("deno"));
  // "deno" alone has 4 characters, so the name must carry something after the prefix.
  EXPECT_GT(path.filename().native().size(), 4u);
  EXPECT_EQ(readFile(path), kDeno);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask 07777 also covers the setuid, setgid and sticky bits, so a stray one of these fails
  // the test too.
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  auto initialized = capture->find("initialized binary");
  ASSERT_TRUE(initialized);
  EXPECT_EQ(initialized->text("path"), path.native());

  // The second call must hand out the first copy again: same path, no second file in the folder
  // and no second log record.
  auto again = copies.InitDeno();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Path(), path.native());
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{path.filename().native()});
  EXPECT_EQ(capture->findAll("initialized binary").size(), 1u);

  auto installer = copies.InitZentriupdate();
  ASSERT_TRUE(installer);
  EXPECT_TRUE(fs::path(installer->Path()).filename().native().starts_with("zentriupdate"));
  EXPECT_EQ(readFile(installer->Path()), kZentriupdate);
}

TEST_F(CarriedCopiesTest, aCopyRunsAsAProgram) {
  CarriedCopies copies = makeCopies();
  auto deno = copies.InitDeno();
  ASSERT_TRUE(deno);
  auto prepared = deno->Command({});
  proc::RunOutput out = proc::run(prepared.stop, std::move(prepared.options));
  ASSERT_TRUE(out.status) << out.status.error().text();
  EXPECT_EQ(out.standardOutput, "deno stand-in\n");
}

TEST_F(CarriedCopiesTest, theFirstCopySweepsOnlyStaleCopiesOfOurFolder) {
  fs::create_directories(folder);
  // The names and ages below each vary one condition of the sweep. With 7h expected to be stale
  // and 5h fresh, the test holds only while kStaleCopyAge is above 5h and not above 7h.
  const fs::path staleDeno = folder / "deno1234";
  const fs::path freshYtDlp = folder / "yt-dlp99";
  const fs::path staleInstaller = folder / "zentriupdate77.partial-00";
  const fs::path staleIcon = folder / "zentrisync-notify-1.png";
  const fs::path unrelated = folder / "notes.txt";
  // Has a matching name and is old, but lies beside the folder instead of in it.
  const fs::path outside = dir.path() / "deno5678";
  // Matches by name and age, but is a directory, which the sweep has to leave alone.
  const fs::path staleFolder = folder / "deno-folder";
  for (const fs::path& file : {staleDeno, freshYtDlp, staleInstaller, staleIcon, unrelated, outside}) {
    std::ofstream(file) << "x";
  }
  fs::create_directories(staleFolder);
  // Ages are set after the files are written, since writing sets the modification time to now.
  for (const fs::path& file : {staleDeno, staleInstaller, staleIcon, unrelated, outside, staleFolder})
    age(file, 7h);
  age(freshYtDlp, 5h);
  // Exactly at the limit counts as stale.
  fs::path atLimit = folder / "yt-dlp-at-limit";
  std::ofstream(atLimit) << "x";
  // The sweep looks at the clock later than this call, so by then the file is at least the limit
  // old.
  age(atLimit, kStaleCopyAge);

  CarriedCopies copies = makeCopies();
  auto deno = copies.InitDeno();
  ASSERT_TRUE(deno);
  EXPECT_FALSE(fs::exists(staleDeno));
  EXPECT_FALSE(fs::exists(staleInstaller));
  EXPECT_FALSE(fs::exists(staleIcon));
  EXPECT_FALSE(fs::exists(atLimit));
  EXPECT_TRUE(fs::exists(freshYtDlp));
  EXPECT_TRUE(fs::exists(unrelated));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(staleFolder));
  EXPECT_TRUE(fs::exists(deno->Path()));
  auto removed = capture->findAll("removed stale temp binary");
  // The four are deno1234, the .partial-00 file, the notify icon and the file at the limit.
  ASSERT_EQ(removed.size(), 4u);
  // Depends on the order of removal, not just on the set: deno1234 is the first of the four by
  // name.
  EXPECT_EQ(removed[0].text("path"), staleDeno.native());

  // Later copies of the same run sweep nothing.
  fs::path laterStale = folder / "deno-later";
  std::ofstream(laterStale) << "x";
  age(laterStale, 7h);
  ASSERT_TRUE(copies.InitZentriupdate());
  // Empties the slots, so that the next InitDeno has to write a file again instead of returning
  // the stored one.
  ASSERT_TRUE(copies.DestroyInitializedBinaries());
  ASSERT_TRUE(copies.InitDeno());
  EXPECT_TRUE(fs::exists(laterStale));
  EXPECT_EQ(capture->findAll("removed stale temp binary").size(), 4u);
}

TEST_F(CarriedCopiesTest, theSweepRunsOnceEvenWhenTheFirstCallFails) {
  // A plain file occupies the folder's path, which makes the first InitDeno fail.
  std::ofstream(dir.path() / "tmp") << "a file where the folder should be";
  CarriedCopies copies = makeCopies();
  auto failed = copies.InitDeno();
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().text().find("not a folder"), std::string::npos) << failed.error().text();

  fs::remove(dir.path() / "tmp");
  fs::create_directories(folder);
  fs::path stale = folder / "deno-old";
  std::ofstream(stale) << "x";
  age(stale, 7h);
  auto deno = copies.InitDeno();
  ASSERT_TRUE(deno) << deno.error().text();
  // The stale file survives because the failed call already used up the one sweep of this object.
  EXPECT_TRUE(fs::exists(stale));
}

TEST_F(CarriedCopiesTest, aFolderOfAnotherKindIsRefused) {
  fs::create_directories(dir.path() / "elsewhere");
  // The link leads to a real directory, yet it must be refused, and nothing may be written through
  // it.
  fs::create_directory_symlink(dir.path() / "elsewhere", folder);
  CarriedCopies copies = makeCopies();
  auto deno = copies.InitDeno();
  ASSERT_FALSE(deno);
  EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));
}

TEST_F(CarriedCopiesTest, anOpenFolderIsNarrowedToItsOwner) {
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0777);
  CarriedCopies copies = makeCopies();
  // The folder exists already, so its mode has to be changed; setting a mode at creation would not
  // be enough.
  ASSERT_TRUE(copies.InitDeno());
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST_F(CarriedCopiesTest, destroyDeletesThisRunsCopiesAndEmptiesTheSlots) {
  CarriedCopies copies = makeCopies();
  // With nothing written yet there is nothing to delete, which counts as success.
  EXPECT_TRUE(copies.DestroyInitializedBinaries());

  auto deno = copies.InitDeno();
  auto installer = copies.InitZentriupdate();
  ASSERT_TRUE(deno && installer);
  fs::remove(installer->Path());  // already deleted by hand
  // A copy that is already gone is no failure, and the other one is still deleted.
  EXPECT_TRUE(copies.DestroyInitializedBinaries());
  EXPECT_FALSE(fs::exists(deno->Path()));
  EXPECT_TRUE(namesIn(folder).empty());

  auto fresh = copies.InitDeno();
  ASSERT_TRUE(fresh);
  // A different path shows that the slot was emptied and a new file written.
  EXPECT_NE(fresh->Path(), deno->Path());
  EXPECT_EQ(readFile(fresh->Path()), kDeno);
}

TEST_F(CarriedCopiesTest, destroyReportsEveryOtherRemovalFailureAndStillForgets) {
  CarriedCopies copies = makeCopies();
  auto deno = copies.InitDeno();
  auto installer = copies.InitZentriupdate();
  ASSERT_TRUE(deno && installer);
  // A folder in place of each copy cannot be removed as a file.
  for (const auto& path : {deno->Path(), installer->Path()}) {
    // The file has to go first, because a directory cannot be created where a file stands.
    fs::remove(path);
    // The child keeps the folder non-empty, so even a removal that accepts empty folders would
    // fail.
    fs::create_directories(fs::path(path) / "inside");
  }
  auto destroyed = copies.DestroyInitializedBinaries();
  ASSERT_FALSE(destroyed);
  // Both failures appear in one message, deno first, so the first one does not end the loop.
  EXPECT_EQ(destroyed.error().text(), "failed to destroy one or more binaries: [remove " + deno->Path() +
                                          ": is a directory remove " + installer->Path() +
                                          ": is a directory]");
  // The slots were emptied despite the failures, so this call finds nothing left to remove.
  EXPECT_TRUE(copies.DestroyInitializedBinaries());
}

TEST_F(CarriedCopiesTest, concurrentFirstCallsShareOneCopy) {
  CarriedCopies copies = makeCopies();
  std::vector<std::string> paths(8);
  {
    std::vector<std::jthread> callers;
    for (size_t i = 0; i < paths.size(); ++i) {
      // The index is captured by value because the loop changes it while threads run. Each thread
      // writes only its own element, and the jthreads join at the end of the scope, before the
      // paths are read.
      callers.emplace_back([&, i] {
        auto deno = copies.InitDeno();
        if (deno) paths[i] = deno->Path();
      });
    }
  }
  for (const std::string& path : paths) EXPECT_EQ(path, paths[0]);
  EXPECT_EQ(namesIn(folder).size(), 1u);
}

TEST_F(CarriedCopiesTest, iconGoesToANewFileNamedByThePrefix) {
  CarriedCopies copies = makeCopies();
  auto first = copies.WriteTempIconPNG("");
  auto second = copies.WriteTempIconPNG("");
  auto notify = copies.WriteTempIconPNG("zentrisync-notify");
  ASSERT_TRUE(first && second && notify) << (first ? "" : first.error().text());
  EXPECT_NE(*first, *second);
  std::string name = fs::path(*first).filename().native();
  EXPECT_TRUE(name.starts_with("zentrisync-icon-")) << name;
  EXPECT_TRUE(name.ends_with(".png")) << name;
  // Longer than prefix and extension together, so something distinguishing stands between them.
  EXPECT_GT(name.size(), std::string("zentrisync-icon-.png").size());
  EXPECT_TRUE(fs::path(*notify).filename().native().starts_with("zentrisync-notify-"));
  EXPECT_EQ(readFile(*first), kIcon);
  struct stat info {};
  ASSERT_EQ(::stat(first->c_str(), &info), 0);
  // Icons are not executable, unlike the binaries with their 0700.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  // A prefix that would lead out of the folder is refused.
  EXPECT_FALSE(copies.WriteTempIconPNG("../escape"));
}

TEST_F(CarriedCopiesTest, theSweepSparesTheIconsOfThisRun) {
  // The notification icon is written at start-up and kept for the whole
  // run; the first carried copy may come hours later.
  CarriedCopies copies = makeCopies();
  auto icon = copies.WriteTempIconPNG("zentrisync-notify");
  ASSERT_TRUE(icon) << icon.error().text();
  // Gives this run's icon the same age as the leftover below, so the only difference left is which
  // run wrote it.
  age(*icon, 7h);
  const fs::path earlierRun = folder / "zentrisync-notify-old.png";
  std::ofstream(earlierRun) << "x";
  age(earlierRun, 7h);

  // Triggers the sweep. The leftover was created after the icon was written, so its removal also
  // shows that writing an icon does not use up the sweep.
  ASSERT_TRUE(copies.InitDeno());
  EXPECT_TRUE(fs::exists(*icon));
  EXPECT_FALSE(fs::exists(earlierRun));
}

TEST_F(CarriedCopiesTest, anEmptyIconIsAnError) {
  CarriedCopies copies = makeCopies(CarriedBytes());
  auto path = copies.WriteTempIconPNG("zentrisync-notify");
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().text(), "embedded icon is empty");
}

}  // namespace
}  // namespace assets
