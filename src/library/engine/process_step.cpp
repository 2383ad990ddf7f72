// What every stage's process step does around its stage, and the channel
// policy a picked video must still meet.
#include "library/db/sqlite_error.h"
#include "library/engine/library.h"
#include "library/engine/sync_tabs.h"
#include "library/slots/skip_kind.h"

namespace library {

// Runs `stage` only if processing is not paused and the channel still wants the video. Otherwise
// the stage is not called, and the error tells why: ErrCanceled for a pause, ErrSkippedByPolicy
// for a video the policy took out.
base::Status Library::processPickedVideo(
    const queries::Video& video, const base::log::Logger& log,
    const std::function<base::Context()>& workParent,
    const std::function<base::Status(const base::Context&, const queries::Video&)>& stage) {
  if (IsPaused()) return base::fail(base::ErrCanceled);
  auto skipped = enforceChannelPolicyForPickedVideo(video, log);
  if (!skipped) return base::fail(skipped.error());
  if (*skipped) return base::fail(ErrSkippedByPolicy);
  // Asked again because the policy check reads the database, and a pause may have been set
  // meanwhile.
  if (IsPaused()) return base::fail(base::ErrCanceled);
  // The parent signal is fetched only now: an interruption replaces the work signal, so one taken
  // before the checks could already be cancelled.
  TrackedVideoWork work = beginTrackedVideoWork(video.ChannelID, video.ID, workParent());
  base::Status result = stage(work.ctx(), video);
  work.end();
  return result;
}

// True means the video was taken out and must not run, false that it may go on.
base::Result<bool> Library::enforceChannelPolicyForPickedVideo(const queries::Video& video,
                                                               const base::log::Logger& log) {
  auto channel = getChannelByID(video.ChannelID);
  // Only a missing row counts as a removed channel. Other read errors are returned below, so a
  // failed lookup does not delete the video.
  if (!channel && base::is(channel.error(), db::ErrNoRows)) {
    log.info("skipping picked video because channel was removed",
             {{"video_id", video.ID}, {"youtube_id", video.YoutubeID}, {"channel_id", video.ChannelID}});
    (void)withDB([&](const base::Context& ctx, const queries::Queries& q) {
      return q.DeleteVideoByID(ctx, video.ID);
    });
    return true;
  }
  if (!channel) return base::fail(channel.error());

  // Tested before the tabs, so a video that fails both tests is recorded under the disabled
  // channel.
  if (channel->Disabled) {
    if (auto set =
            setVideoSkipped(video.ID, kSkipChannelDisabled, base::Duration::zero(), "channel disabled");
        !set) {
      return base::fail(set.error());
    }
    log.info("skipping picked video because channel is paused", {{"video_id", video.ID},
                                                                 {"youtube_id", video.YoutubeID},
                                                                 {"tab", video.Tab},
                                                                 {"channel_id", video.ChannelID}});
    return true;
  }

  std::string syncTabs = normalizeSyncTabsSetting(channel->SyncTabs);
  if (shouldSyncStoredVideoTab(syncTabs, video.Tab)) return false;
  // This is the kind requeueCreatorDisabledSkippedVideos searches for, which lets the video return
  // when its tab is wanted again.
  if (auto set = setVideoSkipped(video.ID, kSkipCreatorDisabled, base::Duration::zero(),
                                 "creator disabled by content settings");
      !set) {
    return base::fail(set.error());
  }
  log.info("skipping picked video due to channel sync tabs", {{"video_id", video.ID},
                                                              {"youtube_id", video.YoutubeID},
                                                              {"tab", video.Tab},
                                                              {"channel_id", video.ChannelID},
                                                              {"sync_tabs", syncTabs}});
  return true;
}

}  // namespace library
