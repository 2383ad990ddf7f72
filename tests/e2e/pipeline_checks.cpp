/*
 * Compares what a finished run left on disk, at the tus server, in the store and in the progress
 * events with the scripted channel, and turns each mismatch into a line of text instead of
 * stopping at the first. Complete uploads are the link: tallyUploads counts them, checkPackages
 * unpacks them, and the manifests it collects are what checkFinalRecords compares the file rows
 * with, so the package check has to run before it. The checks keep no state between calls. They
 * read the store and folders as they stand, so the engine should be shut down first.
 */
#include "e2e/pipeline_checks.h"

#include <fmt/format.h>

#include <fstream>
#include <set>
#include <sstream>

#include "base/base64.h"
#include "base/hash.h"
#include "base/json_parse.h"
#include "library/db/queries/queries.h"
#include "library/db/video_status.h"
#include "packer/unpack.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing file shows up later as a
// wrong size, digest or content. Binary mode keeps the bytes exact on platforms that translate
// line ends.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string sha256Of(std::string_view bytes) {
  auto digest = base::hashBytes(base::HashAlgorithm::kSha256, bytes);
  return digest ? digest->hex() : std::string();
}

// The name of one stream before any merge: the id, the whole selection, then the format's own id.
// Video "abc" with format 140 and extension "m4a" gives "abc.f137+140.f140.m4a". The selection is
// fixed here, so scripted formats of another pair would need this changed too.
std::string streamName(const std::string& youtubeID, const fakes::FakeFormat& format) {
  return youtubeID + ".f137+140.f" + format.formatId + "." + format.ext;
}

std::string metadataName(const std::string& youtubeID) { return youtubeID + ".info.json"; }

// The first three marks end a name. The other two are searched for anywhere because more text
// follows them, as in "x.part-Frag3" or "x.temp.mp4".
bool isPartial(const std::string& name) {
  return name.ends_with(".part") || name.ends_with(".ytdl") || name.ends_with(".tmp") ||
         name.find(".part-Frag") != std::string::npos || name.find(".temp.") != std::string::npos;
}

// One package checked against its video; problems prefixed with the video.
void checkOnePackage(const StoredUpload& upload, const ScriptedVideo& video, std::string_view appVersion,
                     const fs::path& folder, PackageCheck& out) {
  auto problem = [&](std::string text) { out.problems.push_back(video.youtubeID + ": " + std::move(text)); };
  std::string package = readAll(upload.data);
  auto meta = [&](const char* key) {
    auto it = upload.metadata.find(key);
    return it == upload.metadata.end() ? std::string("<none>") : it->second;
  };
  if (meta("channel_id") != kChannelYoutubeID) problem("upload metadata channel_id " + meta("channel_id"));
  if (meta("artifact_id") != video.youtubeID + ".zip")
    problem("upload metadata artifact_id " + meta("artifact_id"));
  if (meta("checksum_sha256") != sha256Of(package))
    problem("upload metadata checksum_sha256 is not the package's");
  if (meta("app_version") != appVersion) problem("upload metadata app_version " + meta("app_version"));

  fs::create_directories(folder);
  // The archive goes beside the folder, not into it, so that the listing below sees only what the
  // unpacking wrote. Creating the folder first also creates the parent this file needs.
  fs::path archive = folder.parent_path() / (upload.id + ".zip");
  // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
  // closed before Unpack opens it.
  std::ofstream(archive, std::ios::binary) << package;
  auto manifest = packer::Unpack(archive, folder);
  fs::remove(archive);
  // Without a manifest nothing further can be compared. None is recorded either, so
  // checkFinalRecords passes over this video's file rows.
  if (!manifest) return problem("does not unpack: " + manifest.error().text());
  if (manifest->Version != "1.0") problem("manifest version " + manifest->Version);
  if (manifest->AppVersion != appVersion) problem("manifest app version " + manifest->AppVersion);

  // Sets make both comparisons independent of directory and manifest order, and catch missing and
  // extra names alike.
  std::set<std::string> unpacked;
  for (const auto& entry : fs::directory_iterator(folder)) unpacked.insert(entry.path().filename().string());
  std::set<std::string> expected{std::string(packer::kManifestName), metadataName(video.youtubeID)};
  for (const auto& f : video.formats) expected.insert(streamName(video.youtubeID, f));
  if (unpacked != expected) problem(fmt::format("unpacks to {}", fmt::join(unpacked, ", ")));

  std::set<std::string> listed;
  for (const packer::FileInfo& file : manifest->Files) {
    listed.insert(file.Path);
    std::string bytes = readAll(folder / file.Path);
    if (file.Size != static_cast<int64_t>(bytes.size())) problem(file.Path + ": manifest size differs");
    if (file.Checksum != "sha256:" + sha256Of(bytes)) problem(file.Path + ": manifest checksum differs");
  }
  // The manifest is a file of the package but does not list itself. With two formats, four names
  // are unpacked and three are listed.
  expected.erase(std::string(packer::kManifestName));
  if (listed != expected) problem(fmt::format("manifest lists {}", fmt::join(listed, ", ")));
  // The manifest's checksums only show that the package agrees with itself. This compares the
  // streams with the scripted source, which also catches content damaged before it was packed.
  for (const auto& f : video.formats) {
    if (readAll(folder / streamName(video.youtubeID, f)) != ScriptedChannel::contentOf(f)) {
      problem(streamName(video.youtubeID, f) + ": bytes differ from what yt-dlp wrote");
    }
  }
  // A missing id reads as empty and so differs from the video's. The object test comes first
  // because a lookup by key makes sense only on an object.
  auto info = base::parseJson(readAll(folder / metadataName(video.youtubeID)));
  if (!info || !info->is_object() || info->value("id", "") != video.youtubeID)
    problem("metadata file is not its own");
  // Recorded even when problems were found above. If a video has several complete uploads, the
  // last one in the stored order stays.
  out.manifests[video.youtubeID] = *manifest;
}

}  // namespace

// Sums uploads, not videos: two unfinished for one video and one for another give 3.
int UploadTally::incomplete() const {
  int n = 0;
  for (const auto& [video, count] : incompleteByVideo) n += count;
  return n;
}

UploadTally tallyUploads(const std::vector<StoredUpload>& stored) {
  UploadTally tally;
  // One video can stand in both maps, for example when an abandoned upload was followed by a new
  // one that completed.
  for (const StoredUpload& u : stored) {
    (u.complete() ? tally.completeByVideo : tally.incompleteByVideo)[u.videoID()] += 1;
  }
  return tally;
}

Problems checkCompletedOnce(const UploadTally& tally, const ScriptedChannel& channel) {
  Problems problems;
  // Runs from the script to the server, so a video with no complete upload is found as a count of
  // 0. The loop after it runs the other way and finds uploads of unknown or ineligible videos.
  for (const ScriptedVideo* v : channel.eligible()) {
    auto it = tally.completeByVideo.find(v->youtubeID);
    int count = it == tally.completeByVideo.end() ? 0 : it->second;
    if (count != 1)
      problems.push_back(fmt::format("{}: completed {} times at the tus server", v->youtubeID, count));
  }
  for (const auto& [video, count] : tally.completeByVideo) {
    const ScriptedVideo* v = channel.find(video);
    if (v == nullptr || !v->eligible()) problems.push_back(video + ": uploaded although it must not be");
  }
  return problems;
}

PackageCheck checkPackages(const std::vector<StoredUpload>& stored, const ScriptedChannel& channel,
                           std::string_view appVersion, const fs::path& scratch) {
  PackageCheck out;
  for (const StoredUpload& upload : stored) {
    // An unfinished upload holds only part of a package and could not match its digest; the tally
    // is where it is counted.
    if (!upload.complete()) continue;
    const ScriptedVideo* video = channel.find(upload.videoID());
    if (video == nullptr) {
      out.problems.push_back("upload " + upload.id + " is of an unknown video " + upload.videoID());
      continue;
    }
    checkOnePackage(upload, *video, appVersion, scratch / upload.id, out);
  }
  return out;
}

Problems checkFinalRecords(db::Database& database, const ScriptedChannel& channel,
                           const std::vector<StoredUpload>& stored, const PackageCheck& packages,
                           std::string_view appVersion) {
  Problems problems;
  auto q = queries::New(database);
  base::Context ctx = base::Context::background();
  // The last complete upload of a video wins, the same choice checkPackages makes for manifests,
  // so id and manifest come from one upload.
  std::map<std::string, std::string> completeUpload;
  for (const StoredUpload& u : stored) {
    if (u.complete()) completeUpload[u.videoID()] = u.id;
  }
  for (const ScriptedVideo& v : channel.videos()) {
    auto problem = [&](std::string text) { problems.push_back(v.youtubeID + ": " + std::move(text)); };
    auto row = q.GetVideoByYoutubeID(ctx, v.youtubeID);
    // For a left-out video the lookup is meant to fail; finding a row is the problem.
    if (v.fate == Fate::leftOut) {
      if (row) problem(fmt::format("queued (status {}) although the platform has it", row->StatusID));
      continue;
    }
    if (!row) {
      problem("not in the store: " + row.error().text());
      continue;
    }
    if (row->Tab != v.tab) problem("tab " + row->Tab);
    if (!v.eligible()) {
      if (row->StatusID != db::kStatusRejected) problem(fmt::format("status {}, not skipped", row->StatusID));
      if (row->SkipKind != v.skipKind) problem("skip kind " + row->SkipKind + ", not " + v.skipKind);
      if (row->FailureReason.find(v.reasonPart) == std::string::npos) problem("reason " + row->FailureReason);
      // A next check counts only if it is set and still ahead of the real clock; one already past
      // is treated like none. The result must equal the script's flag, so an unexpected future
      // check is reported as well.
      bool due = row->SkipNextCheckAt && *row->SkipNextCheckAt > base::realClock().now();
      if (due != v.rechecked) problem(v.rechecked ? "no next check in the future" : "a next check");
      continue;
    }
    if (row->StatusID != db::kStatusUploaded) {
      problem(fmt::format("status {} ({}), not uploaded", row->StatusID, row->FailureReason));
      continue;
    }
    if (!row->FailureReason.empty()) problem("reason " + row->FailureReason);
    if (row->ProgressPercentage) problem(fmt::format("progress {}", *row->ProgressPercentage));
    if (row->AppVersion != appVersion) problem("app version " + row->AppVersion);
    // A video without a complete upload looks up an empty id here; checkCompletedOnce is what
    // reports the missing upload.
    if (row->RemoteID != completeUpload[v.youtubeID])
      problem("remote id " + row->RemoteID + " is not its upload's");
    auto files = q.GetFilesByVideoID(ctx, row->ID);
    if (!files) {
      problem("files: " + files.error().text());
      continue;
    }
    auto manifest = packages.manifests.find(v.youtubeID);
    // checkPackages has already reported a package that did not unpack, so its rows are not
    // reported a second time.
    if (manifest == packages.manifests.end()) continue;
    std::set<std::string> rows;
    for (const queries::File& f : *files) {
      rows.insert(f.Path);
      // Rows hold "channel/video/name" while the manifest holds the bare name, so only the last
      // part is compared here. The folder part is covered by the set comparison after the loop.
      std::string name = fs::path(f.Path).filename().string();
      auto listed = std::find_if(manifest->second.Files.begin(), manifest->second.Files.end(),
                                 [&](const packer::FileInfo& i) { return i.Path == name; });
      // A row without a checksum compares as an empty string, so it differs from any listed
      // "sha256:" value.
      if (listed == manifest->second.Files.end()) {
        problem("file row " + f.Path + " is not in its package");
      } else if (listed->Size != f.Size || listed->Checksum != f.Checksum.value_or("")) {
        problem("file row " + f.Path + " differs from its package's manifest");
      }
    }
    std::string folder = std::string(kChannelYoutubeID) + "/" + v.youtubeID + "/";
    std::set<std::string> expected{folder + metadataName(v.youtubeID)};
    for (const auto& f : v.formats) expected.insert(folder + streamName(v.youtubeID, f));
    if (rows != expected) problem(fmt::format("file rows {}", fmt::join(rows, ", ")));
  }
  return problems;
}

Problems checkProgressEvents(const ProgressRecord& progress, const ScriptedChannel& channel,
                             const std::vector<StoredUpload>& stored) {
  Problems problems;
  // The expected total is the length the tus server holds, so the engine's own byte counts are
  // measured against an outside figure.
  std::map<std::string, int64_t> packageSize;
  for (const StoredUpload& u : stored) {
    if (u.complete()) packageSize[u.videoID()] = u.length;
  }
  for (const ScriptedVideo& v : channel.videos()) {
    auto problem = [&](std::string text) { problems.push_back(v.youtubeID + ": " + std::move(text)); };
    auto downloads = progress.downloadEvents(v.youtubeID);
    auto uploads = progress.uploadEvents(v.youtubeID);
    if (!v.eligible()) {
      if (!downloads.empty() || !uploads.empty()) problem("progress events for a skipped video");
      continue;
    }
    // Both the status and a progress of exactly 1 are needed in the same event; a "finished" event
    // at 0.99 does not count.
    bool finished = false;
    for (const auto& e : downloads) {
      if (e.Progress < 0 || e.Progress > 1) problem(fmt::format("download progress {}", e.Progress));
      if (e.Status == "failed") problem("download failed: " + e.FailureReason);
      if (e.Status == "finished" && e.Progress == 1) finished = true;
    }
    if (!finished) problem("no finished download event");
    bool whole = false;
    for (const auto& e : uploads) {
      if (e.Progress < 0 || e.Progress > 1) problem(fmt::format("upload progress {}", e.Progress));
      if (e.Status == "failed") problem("upload failed: " + e.FailureReason);
      // Three conditions must meet in one event: full progress, all bytes sent, and a total equal
      // to the stored package. A full bar over a wrong total is therefore not enough.
      if (e.Progress == 1 && e.UploadedBytes == e.TotalBytes && e.TotalBytes == packageSize[v.youtubeID]) {
        whole = true;
      }
    }
    if (!whole) problem("no upload event reached the package's size");
  }
  return problems;
}

Problems checkIntegrity(db::Database& database) {
  // SQLite answers with the single row "ok" for a sound database and with descriptions of the
  // damage otherwise, so one row is enough to decide.
  std::string answer;
  auto read = database.QueryRowContext(base::Context::background(), "PRAGMA integrity_check", {})
                  .scan([&](db::ColumnReader& r) { r.read(answer); });
  if (!read) return {"integrity check: " + read.error().text()};
  if (answer != "ok") return {"integrity check: " + answer};
  return {};
}

Problems checkNoStrayFiles(const fs::path& appDir, const fs::path& downloadsDir,
                           const ScriptedChannel& channel, db::Database& database) {
  Problems problems;
  auto q = queries::New(database);
  std::map<std::string, int64_t> statusOf;
  // If this query fails the map stays empty, no video is known, and each file found in the
  // downloads folder is reported.
  if (auto all = q.GetAllVideosAsc(base::Context::background())) {
    for (const queries::Video& v : *all) statusOf[v.YoutubeID] = v.StatusID;
  }
  // Finished means uploaded or rejected. A video in another state may still have partial files,
  // since its download could resume.
  auto finished = [&](const std::string& id) {
    auto it = statusOf.find(id);
    return it != statusOf.end() && (it->second == db::kStatusUploaded || it->second == db::kStatusRejected);
  };
  std::error_code ec;
  // With the error code form a missing or unreadable folder ends the walk instead of throwing, and
  // adds no problem.
  for (auto it = fs::recursive_directory_iterator(downloadsDir, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_directory()) continue;
    fs::path relative = fs::relative(it->path(), downloadsDir);
    // Splits the relative path so its depth and folders can be tested: "uploads/abc.zip" gives two
    // parts, "channel/abc/name" three.
    std::vector<std::string> parts(relative.begin(), relative.end());
    std::string name = it->path().filename().string();
    auto stray = [&](const std::string& why) {
      problems.push_back("downloads/" + relative.string() + ": " + why);
    };
    if (parts.size() == 2 && parts[0] == "uploads") {
      // Drops ".zip" to get the video's id. For a name under four characters the count wraps round
      // and the whole name is kept; the suffix test then reports it.
      std::string video = name.substr(0, name.size() - 4);
      // The known-video test has to come before the indexed lookups below, which would otherwise
      // add an entry for an unknown id.
      if (!name.ends_with(".zip") || !statusOf.count(video))
        stray("not a package of a known video");
      else if (statusOf[video] == db::kStatusUploaded)
        stray("package of an uploaded video left behind");
    } else if (parts.size() == 3 && parts[0] == kChannelYoutubeID && statusOf.count(parts[1])) {
      // An uploaded video may leave no file at all, a rejected one only files that are not
      // partial, and one in another state may leave either.
      if (statusOf[parts[1]] == db::kStatusUploaded)
        stray("file of an uploaded video left behind");
      else if (isPartial(name) && finished(parts[1]))
        stray("partial file of a finished video");
    } else {
      stray("outside the program's layout");
    }
  }
  (void)channel;
  // The "-wal" and "-shm" files are SQLite's own companions of a database in write-ahead mode. A
  // new file the program keeps in this folder must be added here, or each run reports it.
  const std::set<std::string> own{"zentrisync.sqlite", "zentrisync.sqlite-wal", "zentrisync.sqlite-shm",
                                  "config.json",       "config.json.bak",       "zentrisync.log"};
  for (const auto& entry : fs::directory_iterator(appDir, ec)) {
    std::string name = entry.path().filename().string();
    if (entry.path() == downloadsDir || own.count(name) || name.starts_with("zentrisync.log.")) continue;
    problems.push_back("application folder: " + name + " is not the program's");
  }
  return problems;
}

Problems checkLogsHoldNoSecret(const std::vector<fs::path>& logFiles,
                               const std::vector<std::string>& secrets) {
  Problems problems;
  for (const fs::path& file : logFiles) {
    std::string text = readAll(file);
    for (const std::string& secret : secrets) {
      // Only the first hit of each secret in each file is reported, which is enough to fail the
      // check without flooding the output.
      size_t at = text.find(secret);
      if (at == std::string::npos) continue;
      // Cuts out the line around the hit. In "a\nb KEY c\nd" the hit is at 4 and the newline
      // before it at 1, so the line starts at 2 and reads "b KEY c". On a last line without a
      // newline the length runs past the end and substr stops at the end of the text.
      size_t lineStart = text.rfind('\n', at);
      lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
      problems.push_back(file.filename().string() +
                         " holds a secret whole: " + text.substr(lineStart, text.find('\n', at) - lineStart));
    }
  }
  return problems;
}

std::vector<fs::path> logFilesOf(const fs::path& appDir) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(appDir, ec)) {
    std::string name = entry.path().filename().string();
    if (name == "zentrisync.log" || name.starts_with("zentrisync.log.")) files.push_back(entry.path());
  }
  return files;
}

std::vector<std::string> secretsOf(std::string_view token, std::string_view channelID) {
  // Encoding hides the token's own text, so a search for the token alone would miss a logged
  // credential; both forms are returned.
  std::string credential = base::encodeBase64(std::string(token) + ":" + std::string(channelID));
  return {std::string(token), credential};
}

}  // namespace e2e
