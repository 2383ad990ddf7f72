// What an end-to-end run must have left behind, as lists of what is wrong
// (empty when all is well), so a test reports every fault of a run at once.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/run_setup.h"
#include "e2e/scripted_channel.h"
#include "e2e/tus_store.h"
#include "library/db/database.h"
#include "packer/manifest.h"

namespace e2e {

using Problems = std::vector<std::string>;

struct UploadTally {
  std::map<std::string, int> completeByVideo;
  // Uploads created but never completed, by video.
  std::map<std::string, int> incompleteByVideo;
  int incomplete() const;
};
UploadTally tallyUploads(const std::vector<StoredUpload>& stored);

// Every eligible video completed exactly once at the tus server, and no
// other video at all.
Problems checkCompletedOnce(const UploadTally& tally, const ScriptedChannel& channel);

struct PackageCheck {
  // The manifest of each video's complete upload.
  std::map<std::string, packer::Manifest> manifests;
  Problems problems;
};
// Every complete upload is its video's package: the zip unpacks (into a
// folder under `scratch`) to the video's two streams with exactly the bytes
// yt-dlp wrote and its metadata file, beside a manifest of version 1.0 with
// the engine's version whose sizes and checksums are those of the files;
// the upload's metadata names the channel, the video, the package's file
// name and the package's digest.
PackageCheck checkPackages(const std::vector<StoredUpload>& stored, const ScriptedChannel& channel,
                           std::string_view appVersion, const std::filesystem::path& scratch);

// The store as a whole run leaves it: every eligible video uploaded (35)
// with its upload's id, no reason, no progress, the engine's version and
// the three file rows its package lists; every skipped video 99 with its
// kind and reason; no row for a left-out video.
Problems checkFinalRecords(db::Database& database, const ScriptedChannel& channel,
                           const std::vector<StoredUpload>& stored, const PackageCheck& packages,
                           std::string_view appVersion);

// The events the page would have seen: every eligible video's download
// finished (progress 1) and its upload reached its package's size, every
// progress within 0 to 1, no failure; nothing for a skipped video.
Problems checkProgressEvents(const ProgressRecord& progress, const ScriptedChannel& channel,
                             const std::vector<StoredUpload>& stored);

// "PRAGMA integrity_check" answers "ok".
Problems checkIntegrity(db::Database& database);

// Nothing in the downloads folder outside the program's layout (a folder
// per channel holding a folder per known video, and the packages folder
// holding "<video id>.zip" of known videos), nothing left of an uploaded
// video, and no partial or temporary file anywhere in the downloads folder
// or the application folder.
Problems checkNoStrayFiles(const std::filesystem::path& appDir, const std::filesystem::path& downloadsDir,
                           const ScriptedChannel& channel, db::Database& database);

// No secret appears whole in any of the files (the sync token, and the
// upload credential made of it).
Problems checkLogsHoldNoSecret(const std::vector<std::filesystem::path>& logFiles,
                               const std::vector<std::string>& secrets);
// The log file and its numbered backups in the application folder.
std::vector<std::filesystem::path> logFilesOf(const std::filesystem::path& appDir);
// The sync token and the upload credential it makes for the channel.
std::vector<std::string> secretsOf(std::string_view token, std::string_view channelID);

}  // namespace e2e
