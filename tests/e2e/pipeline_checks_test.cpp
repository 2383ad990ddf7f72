// The end-to-end checks must catch what they are there for: each is shown
// a run's remains with one fault in them.
#include "e2e/pipeline_checks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "base/hash.h"
#include "library/db/queries/store_fixture.h"
#include "packer/package.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* kVersion = "0.7.0";

// With skips, shorts and streams off, the constructor yields just e2eV0000001 and e2eV0000002,
// both eligible, so the tests can index videos()[0] and videos()[1].
ChannelShape twoVideos() {
  return {.videoBytes = 3000,
          .audioBytes = 500,
          .withSkips = false,
          .videoCount = 2,
          .shortCount = 0,
          .streamCount = 0};
}

// Gives the bare hex digest. The package manifest wants it behind "sha256:", which storeUpload
// adds, while the tus record takes it as it is.
std::string sha256(std::string_view bytes) {
  return base::hashBytes(base::HashAlgorithm::kSha256, bytes)->hex();
}

class ChecksTest : public queries::StoreTest {
 protected:
  ChecksTest() : channel(twoVideos()) {}

  // The package of `video` as the upload stage writes it, stored by the
  // tus server as upload `id`; `tamper` may change a file after its
  // checksum was taken.
  void storeUpload(const ScriptedVideo& video, const std::string& id,
                   const std::function<void(const fs::path&)>& tamper = nullptr) {
    fs::path files = dir_ / "files" / video.youtubeID;
    fs::create_directories(files);
    std::vector<fs::path> paths;
    for (const auto& f : video.formats) {
      // For the first video this gives "e2eV0000001.f137+140.f137.mp4" and the same stem with
      // ".f140.m4a". The messages the tamper test expects spell this name out, so both must change
      // together.
      paths.push_back(files / (video.youtubeID + ".f137+140.f" + f.formatId + "." + f.ext));
      // The stream is a temporary: it is closed at the end of the statement, so the bytes are on
      // disk before the file is read back for its checksum.
      std::ofstream(paths.back(), std::ios::binary) << ScriptedChannel::contentOf(f);
    }
    paths.push_back(files / (video.youtubeID + ".info.json"));
    std::ofstream(paths.back()) << ScriptedChannel::metadataOf(video).dump();
    auto package = packer::NewPackage(dir_ / "uploads", video.youtubeID + ".zip");
    // A failed ASSERT leaves only this helper, not the test that called it, and it needs the
    // helper to return void.
    ASSERT_TRUE(package);
    package->SetAppVersion(kVersion);
    std::vector<std::string> sums;
    // The sums are taken before `tamper` runs and pair with `paths` by index. Taken afterwards
    // they would match the changed bytes, and the fault would vanish from the manifest.
    for (const fs::path& p : paths) sums.push_back("sha256:" + sha256(testing_support::TempDir::read(p)));
    if (tamper) tamper(files);
    for (size_t i = 0; i < paths.size(); ++i) {
      // The size is read after the tampering, unlike the checksum, so a `tamper` that changes a
      // file's length still hands PackFile the real size beside the old sum.
      ASSERT_TRUE(package->PackFile(paths[i], static_cast<int64_t>(fs::file_size(paths[i])), sums[i]));
    }
    // A zip's central directory stands at its end, so the package must be closed before its bytes
    // are read and copied into the store.
    ASSERT_TRUE(package->Close());
    std::string zip = testing_support::TempDir::read(package->Path());
    fs::create_directories(store());
    std::ofstream(store() / id, std::ios::binary) << zip;
    // The record describes the finished zip, not the files in it: size and checksum come from the
    // bytes just stored, so a tampered stream still arrives in an upload whose own checksum is
    // right.
    nlohmann::json record = {{"id", id},
                             {"size", zip.size()},
                             {"metadata",
                              {{"channel_id", kChannelYoutubeID},
                               {"video_id", video.youtubeID},
                               {"artifact_id", video.youtubeID + ".zip"},
                               {"checksum_sha256", sha256(zip)},
                               {"app_version", kVersion}}}};
    std::ofstream(store() / (id + ".json")) << record.dump();
  }

  fs::path store() const { return dir_ / "store"; }

  ScriptedChannel channel;
};

TEST_F(ChecksTest, aPackageAsTheEngineWritesItPassesAndATamperedOneIsCaught) {
  const ScriptedVideo& first = channel.videos()[0];
  const ScriptedVideo& second = channel.videos()[1];
  storeUpload(first, "good");
  // A byte of the stream changed after its checksum was taken.
  storeUpload(second, "bad", [&](const fs::path& files) {
    // Opening for both reading and writing keeps the content; `out` alone would truncate the file
    // and change its length as well.
    std::fstream f(files / (second.youtubeID + ".f137+140.f137.mp4"),
                   std::ios::in | std::ios::out | std::ios::binary);
    // The stream repeats the 17 characters "e2eV0000002.f137|", so offset 100 is 15 into the sixth
    // repeat, a '7'. The fill holds no '#', so the byte surely changes, while the length stays
    // 3000.
    f.seekp(100);
    f.put('#');
  });

  PackageCheck checked = checkPackages(readTusStore(store()), channel, kVersion, dir_ / "scratch");

  // One changed byte must be reported twice: against the checksum in the manifest and against the
  // bytes the scripted channel prescribes. ElementsAre also fixes the order of the two and proves
  // that the good package adds no problem.
  EXPECT_THAT(checked.problems, ElementsAre(second.youtubeID + ": " + second.youtubeID +
                                                ".f137+140.f137.mp4: manifest checksum differs",
                                            second.youtubeID + ": " + second.youtubeID +
                                                ".f137+140.f137.mp4: bytes differ from what yt-dlp wrote"));
  // The three are the two streams and the info.json, so the good package was really read and not
  // merely passed over.
  EXPECT_EQ(checked.manifests.at(first.youtubeID).Files.size(), 3u);
}

TEST_F(ChecksTest, uploadsAreCountedPerVideoAndOnlyOncePasses) {
  const std::string a = channel.videos()[0].youtubeID;
  const std::string b = channel.videos()[1].youtubeID;
  struct Case {
    std::map<std::string, int> complete;
    std::vector<std::string> want;
  };
  // The first tally is right and must yield nothing; the others each hold one fault. A video
  // absent from the map counts as completed 0 times, and "e2eX0000009" is an id the channel never
  // makes, since its tab letters are V, S and L.
  const std::vector<Case> cases{
      {{{a, 1}, {b, 1}}, {}},
      {{{a, 2}, {b, 1}}, {a + ": completed 2 times at the tus server"}},
      {{{a, 1}}, {b + ": completed 0 times at the tus server"}},
      {{{a, 1}, {b, 1}, {"e2eX0000009", 1}}, {"e2eX0000009: uploaded although it must not be"}},
  };
  for (const Case& c : cases) {
    UploadTally tally{.completeByVideo = c.complete};
    EXPECT_EQ(checkCompletedOnce(tally, channel), c.want);
  }
}

TEST_F(ChecksTest, strayFilesAreNamedAndTheProgramsOwnAreNot) {
  fs::path app = dir_ / "app";
  fs::path downloads = app / "downloads";
  // The check learns from the database which videos are uploaded, so both need rows before their
  // files mean anything to it.
  queries::Channel c = addChannel(kChannelYoutubeID);
  queries::Video uploaded = addVideo(c.ID, channel.videos()[0].youtubeID);
  queries::Video waiting = addVideo(c.ID, channel.videos()[1].youtubeID);
  // Both videos get the same two kinds of file below; only the status differs. With 35 they count
  // as left behind, with 25 they are still needed and must not be reported.
  sql("UPDATE videos SET status_id = 35 WHERE id = ?", {uploaded.ID});
  sql("UPDATE videos SET status_id = 25 WHERE id = ?", {waiting.ID});
  // Makes the parent folders first, because an ofstream does not create them and would write
  // nothing. The content plays no part in what this test expects.
  auto put = [](const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  };
  // The database with its write-ahead log, the settings and a rotated log must all pass in the
  // application folder.
  for (const char* own : {"zentrisync.sqlite", "zentrisync.sqlite-wal", "config.json", "zentrisync.log.1"}) {
    put(app / own);
  }
  put(downloads / kChannelYoutubeID / waiting.YoutubeID / (waiting.YoutubeID + ".info.json"));
  put(downloads / "uploads" / (waiting.YoutubeID + ".zip"));
  put(downloads / kChannelYoutubeID / uploaded.YoutubeID / (uploaded.YoutubeID + ".info.json"));
  put(downloads / "uploads" / (uploaded.YoutubeID + ".zip"));
  // This file lies directly in the downloads folder, under neither the channel's folder nor
  // "uploads", so it is a stray whatever the videos' statuses are.
  put(downloads / "video.mp4.part");
  put(app / "leftover.tmp");

  Problems found = checkNoStrayFiles(app, downloads, channel, *db_);
  // Directory iteration has no fixed order, so the problems are sorted before the exact
  // comparison. In byte order "downloads/UC..." comes before "downloads/uploads/...", as capitals
  // sort before small letters.
  std::sort(found.begin(), found.end());

  EXPECT_THAT(
      found, ElementsAre(
                 "application folder: leftover.tmp is not the program's",
                 "downloads/" + std::string(kChannelYoutubeID) + "/" + uploaded.YoutubeID + "/" +
                     uploaded.YoutubeID + ".info.json: file of an uploaded video left behind",
                 "downloads/uploads/" + uploaded.YoutubeID + ".zip: package of an uploaded video left behind",
                 "downloads/video.mp4.part: outside the program's layout"));
}

TEST_F(ChecksTest, aLogLineWithTheTokenOrItsUploadCredentialIsQuoted) {
  fs::path log = dir_ / "zentrisync.log";
  std::vector<std::string> secrets = secretsOf(kSyncToken, kChannelYoutubeID);
  // The first line holds the token only in shortened form, which must not be taken for a leak; the
  // second holds the whole of secrets[1].
  std::ofstream(log) << "level=INFO msg=\"token imported\" token=zs-e...a04b\n"
                     << "level=DEBUG msg=request authorization=\"Bearer " << secrets[1] << "\"\n";

  Problems found = checkLogsHoldNoSecret({log}, secrets);

  // ASSERT rather than EXPECT, since found[0] must not be read when nothing was found.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_THAT(found[0], HasSubstr("msg=request"));
  // The same log passes when only secrets[0] is looked for, which shows that secrets[1] caused the
  // find above and that the shortened token does not match.
  EXPECT_THAT(checkLogsHoldNoSecret({log}, {secrets[0]}), IsEmpty());
}

}  // namespace
}  // namespace e2e
