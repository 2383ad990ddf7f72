// The start-up housekeeping: before the loops start, the store and the disk
// are brought back into agreement with each other and with the platform
// after whatever happened while the program was not running. Each step
// changes rows on its own (only the obsolete-version reset is one
// transaction), so a failed run leaves earlier steps done and the next
// start repeats the rest.
#include <set>

#include "library/db/video_status.h"
#include "library/engine/housekeeping_rules.h"
#include "library/engine/library.h"

namespace library {

namespace {

// Channels that appeared on a linked account while the program was not
// running are added enabled. Never fails the run.
void importAccountChannels(Library& lib, const base::log::Logger& log) {
  auto channels = withDBValue(
      lib, [](const base::Context& ctx, const queries::Queries& q) { return q.GetAllChannels(ctx); });
  if (!channels) {
    log.info("failed to add remote channels", {{"err", channels.error()}});
    return;
  }
  // Several channels of one account share its token: one listing each.
  std::set<std::string> askedTokens;
  for (const queries::Channel& channel : *channels) {
    if (channel.AccessToken.empty() || !askedTokens.insert(channel.AccessToken).second) continue;
    auto added = lib.addRemoteChannels(channel.AccessToken, false);
    if (!added) {
      log.warn("failed to add remote channels for account", {{"err", added.error()}});
      continue;
    }
    if (!added->empty()) log.info("added new remote channels", {{"count", added->size()}});
  }
}

// Downloads of an incompatible earlier edition are made again. One
// transaction: a stored version that is no version changes nothing.
base::Status resetObsoleteDownloads(Library& lib, const base::log::Logger& log) {
  std::vector<queries::Video> reset;
  auto done = lib.withTx([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    reset.clear();
    auto videos = q.GetVideosByStatusAsc(ctx, db::kStatusDownloaded);
    if (!videos) return base::fail(videos.error());
    for (queries::Video& video : *videos) {
      auto obsolete = isObsoleteAppVersion(video.AppVersion);
      if (!obsolete) return base::fail(obsolete.error());
      if (!*obsolete) continue;
      if (auto requeued = q.TransitionVideoStatus(ctx, requeueTransition(video.ID)); !requeued) {
        return requeued;
      }
      reset.push_back(std::move(video));
    }
    return base::ok();
  });
  if (!done) return done;
  // Logged once committed, so a rolled-back run never claims a reset.
  for (const queries::Video& video : reset) {
    log.info("reset obsolete video", {{"video_id", video.YoutubeID}, {"app_version", video.AppVersion}});
  }
  return base::ok();
}

// A video rejected by a cut-off that has since been moved earlier (or
// cleared) gets its chance again.
base::Status resetCutoffRejections(Library& lib, const base::log::Logger& log) {
  const base::TimePoint cutoff = lib.CutoffDate();
  auto rejected = withDBValue(lib, [](const base::Context& ctx, const queries::Queries& q) {
    return q.GetVideosByStatusAsc(ctx, db::kStatusRejected);
  });
  if (!rejected) return base::fail(rejected.error());
  for (const queries::Video& video : *rejected) {
    std::optional<std::string> dateText = cutoffDateInReason(video.FailureReason);
    if (!dateText) continue;
    base::TimePoint rejectedBefore = base::kZeroTime;
    if (auto parsed = base::parseDate(*dateText); parsed) {
      rejectedBefore = *parsed;
    } else {
      log.warn("error parsing cutoff date from failure reason",
               {{"err", parsed.error()}, {"date", *dateText}});
    }
    if (!base::isZero(cutoff) && !(rejectedBefore > cutoff)) continue;
    auto requeued = lib.withDB([&](const base::Context& ctx, const queries::Queries& q) {
      return q.TransitionVideoStatus(ctx, requeueTransition(video.ID));
    });
    if (!requeued) return requeued;
  }
  return base::ok();
}

}  // namespace

base::Status Library::Housekeep() {
  const base::log::Logger log = log_.with({{"area", "housekeeping"}});
  log.info("running");
  importAccountChannels(*this, log);

  auto dangling =
      withDB([](const base::Context& ctx, const queries::Queries& q) { return q.ResetDanglingVideos(ctx); });
  if (!dangling) return base::fail(base::wrap(dangling.error(), "error resetting dangling videos"));
  if (auto obsolete = resetObsoleteDownloads(*this, log); !obsolete) {
    return base::fail(
        base::wrap(obsolete.error(), "error resetting videos downloaded with obsolete app version"));
  }
  if (auto cutoff = resetCutoffRejections(*this, log); !cutoff) {
    return base::fail(base::wrap(cutoff.error(), "error resetting cut off videos"));
  }
  if (auto orphans = cleanupOrphanedFiles(); !orphans) {
    return base::fail(base::wrap(orphans.error(), "error cleaning up orphaned files"));
  }
  if (auto missing = checkMissingFiles(); !missing) {
    return base::fail(base::wrap(missing.error(), "error checking for missing files"));
  }
  if (auto temporary = removeTemporaryFiles(); !temporary) {
    return base::fail(base::wrap(temporary.error(), "error removing temporary files"));
  }

  if (auto reconciled = reconcileUploads(); !reconciled) {
    log_.warn("error reconciling uploads with backend", {{"err", reconciled.error()}});
  }
  // Also after a failed run: the channel poll's hourly reconciliation
  // starts counting from here.
  markReconcileUploadsAttempt(clock_->now());
  return base::ok();
}

}  // namespace library
