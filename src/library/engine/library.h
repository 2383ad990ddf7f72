// The sync engine: one object that holds the store, the downloader, the
// platform adapters, the worker slots, the per-channel match pipelines, the
// pause flag, the stop and work signals, the table of videos being worked on
// and the discovery state, with every loop, stage and operation of the
// engine as a method.
//
// Each topic lives in a file of its own (the sections below name them). The
// operations in CamelCase are the engine's surface for the desktop core; the
// ones in lowerCamelCase are the engine's own calls, for its stages and
// tests.
//
// Lifetime: the engine starts its threads (the pool resizer at once, the
// loops when the core starts them) and owns every one of them. Shutdown, or
// the destructor, ends the stop signal and joins them all before anything
// they use goes away. After the stop every database call of the engine
// fails, so work in progress keeps its working status for the recovery at
// the next start.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "async/result.h"
#include "base/chan.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/log/logger.h"
#include "base/single_flight.h"
#include "base/thread_group.h"
#include "base/time_text.h"
#include "downloader/downloader.h"
#include "iaping/channel_records.h"
#include "library/db/database.h"
#include "library/db/queries/queries.h"
#include "library/dedup/dedup_records.h"
#include "library/dedup/zentri_client.h"
#include "library/engine/account_import.h"
#include "library/engine/channel_policy.h"
#include "library/engine/discovery_progress.h"
#include "library/engine/errors.h"
#include "library/engine/options.h"
#include "library/engine/progress_events.h"
#include "library/engine/runtime_settings.h"
#include "library/engine/stale_metadata_purge.h"
#include "library/engine/timeout_options.h"
#include "library/engine/tracked_video_work.h"
#include "library/engine/upload_package.h"
#include "library/engine/upload_repair.h"
#include "library/engine/views.h"
#include "library/engine/worker_pool.h"
#include "library/intake/batch_status.h"
#include "library/intake/disk_space_info.h"
#include "library/intake/engine_access.h"
#include "library/slots/metadata_rate_limiter.h"
#include "library/slots/worker_slots.h"
#include "youtube/channel.h"
#include "youtube/web_host.h"

namespace library {

class BatchManager;
class ChannelRepo;
class FilterCache;
class IAPIService;
class MatchPipeline;
class TusService;
class VessorService;

class Library;

// The engine over `database` (not owned: the core closes it once the engine
// is shut down). Options apply in order and the first failing one ends
// construction; then the required settings are checked, and only then does
// any thread start, so a failed New leaves nothing running.
[[nodiscard]] base::Result<std::shared_ptr<Library>> New(std::string workDir,
                                                         std::shared_ptr<db::Database> database,
                                                         const std::vector<LibraryOption>& options = {});

class Library final : public EngineAccess {
 public:
  ~Library() override;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // ---- Construction and lifetime (library.cpp, options.cpp) ----

  friend base::Result<std::shared_ptr<Library>> New(std::string workDir,
                                                    std::shared_ptr<db::Database> database,
                                                    const std::vector<LibraryOption>& options);

  // Ends the stop signal (StopProcessing), gives up sends on error queues
  // that nobody reads any more, and joins every thread the engine started.
  // Safe to call more than once; never from an engine thread.
  void Shutdown();

  // The work folder joined with `parts`, cleaned.
  std::string WorkDirPath(std::initializer_list<std::string_view> parts) const;
  const std::string& WorkDir() const { return WorkDir_; }

  // Settings as construction left them.
  const TimeoutOptions& getTimeouts() const { return timeouts_; }
  const std::string& getAppVersion() const { return appVersion_; }
  const std::shared_ptr<VessorService>& getVessorService() const { return vessor_; }
  // The sync tabs given to channels added without their own.
  std::string getDefaultSyncTabs() const;

  // ---- Database access (library.cpp) ----

  // Runs `fn` under a child of the stop signal that ends after the database
  // time-out; "library database is not initialized" without a database.
  [[nodiscard]] base::Status withDB(const DBFunc& fn) override;
  // As withDB, in one write transaction: committed when `fn` succeeds,
  // rolled back otherwise.
  [[nodiscard]] base::Status withTx(const DBFunc& fn) override;
  std::shared_ptr<db::Database> database() const override { return db_; }
  base::Context stopContext() const override { return stop_.ctx; }
  base::log::Logger logger() const override { return log_; }

  // The engine's channel lookup; db::ErrNoRows for an unknown id.
  [[nodiscard]] base::Result<queries::Channel> getChannelByID(int64_t channelID);

  // ---- Pause, stop, interruption and work tracking (pause_stop.cpp, work_tracking.cpp) ----

  bool IsPaused() const;
  // Sets the paused flag and interrupts running downloads and uploads; a
  // running metadata fetch finishes.
  void PauseProcessing();
  // When paused, first moves videos left in a working status without
  // tracked work one step back, then clears the flag.
  void ResumeProcessing();
  // Ends the stop signal, which ends every loop, every tracked work and
  // every database call of the engine; returns at once (see Shutdown).
  void StopProcessing();
  // Cancels every running download (or upload) and puts a fresh work signal
  // in place, so each goes back to be picked again.
  void InterruptDownloads();
  void InterruptUploads();
  void InterruptWork();
  // Videos with running tracked work (metadata, download or upload).
  size_t ActiveVideoWorkCount() const;
  // Empties the persistent filter cache, then the in-memory lists of every
  // built pipeline; the pipelines stay built.
  [[nodiscard]] base::Status ClearFilterCache();

  base::Context getDownloadWorkCtx() const;
  base::Context getUploadWorkCtx() const;
  // Tracks the work of one video under a new child of `parent`, replacing
  // an entry of the same video.
  TrackedVideoWork beginTrackedVideoWork(int64_t channelID, int64_t videoID, const base::Context& parent);
  // Cancels the tracked work of every video of the channel; how many.
  size_t cancelTrackedVideoWorkByChannel(int64_t channelID);
  // Cancels the video's tracked work and waits, at most `wait`, until no
  // worker holds the video any more (or the engine stops); false when one
  // still does. True at once for a video no worker holds.
  bool takeVideoBackFromWorker(int64_t videoID, base::Duration wait);
  // Moves every video in 10, 20 or 30 without tracked work one step back.
  [[nodiscard]] base::Result<int64_t> recoverOrphanedInterruptedWork();
  // Puts an interrupted video one step back from its current status.
  [[nodiscard]] base::Status requeueInterruptedVideo(int64_t videoID, int64_t pickedStatus,
                                                     const base::log::Logger& log);
  // Waits in 1 s steps while paused: true once the flag is clear, false once
  // the engine stops.
  bool waitWhilePaused();

  // ---- Video status transitions (transitions.cpp) ----

  // Moves the video to `statusID` with `reason` (stored as given), progress
  // 0 and no skip fields; a failure status counts one more retry.
  [[nodiscard]] base::Status transitionVideoStatus(int64_t videoID, int64_t statusID,
                                                   const std::string& reason);
  // Moves the video to 99 with the kind, a next check `recheckAfter` from
  // now (none when not positive) and the reason.
  [[nodiscard]] base::Status setVideoSkipped(int64_t videoID, std::string_view kind,
                                             base::Duration recheckAfter, const std::string& reason);
  [[nodiscard]] base::Result<int64_t> getVideoStatus(int64_t videoID);
  // The failure event of a download (23) or upload (33) for the page.
  void emitFailureProgress(int64_t statusID, const base::Error& err, const queries::Video& video);
  // Puts skipped videos back to queued, 400 at a time, retry counts reset.
  [[nodiscard]] base::Status requeueSkippedVideoIDs(const base::Context& ctx,
                                                    const std::vector<int64_t>& videoIDs);
  [[nodiscard]] base::Status bulkResetRetryCountByIDs(const base::Context& ctx,
                                                      const std::vector<int64_t>& videoIDs);
  // The core's progress callbacks, when set; called with no engine lock held.
  void emitDownloadProgress(const DownloadProgressEvent& event) const;
  void emitUploadProgress(const UploadProgressEvent& event) const;

  // ---- Worker slots (library/slots) ----

  std::shared_ptr<rateLimiter> getDownloadRateLimiter() const { return slots_.getDownloadRateLimiter(); }
  std::shared_ptr<rateLimiter> getUploadRateLimiter() const { return slots_.getUploadRateLimiter(); }
  [[nodiscard]] base::Status SetConcurrency(const ConcurrencySettings& settings) {
    return slots_.SetConcurrency(settings);
  }
  ConcurrencySettings GetConcurrencySettings() const { return slots_.GetConcurrencySettings(); }
  [[nodiscard]] base::Result<QueueCounts> GetQueueCounts() const { return slots_.GetQueueCounts(); }
  const std::shared_ptr<metadataRateLimiter>& getMetadataRateLimiter() const { return metadataRateLimiter_; }
  // The total download bandwidth in MB/s, 0 for none.
  double GetDownloadRateLimit() const;

  // ---- Processing loops and worker pools (worker_pool.cpp, batch_processor.cpp, process_step.cpp) ----

  // Starts `pool.workers` workers and returns their error queue (of that
  // capacity), closed once every worker ended.
  ErrorQueuePtr spawnWorkers(StagePool pool);
  // The same for the metadata pool: slots from the adaptive metadata
  // limiter, no status written by the pool.
  ErrorQueuePtr spawnMetadataWorkers(int workers, VideoPick pick, VideoProcess process);
  // Starts the periodic job; returns its unbuffered error queue.
  ErrorQueuePtr startBatchProcessor(batchProcessor job);
  // One of the atomic picks, run through withDB.
  VideoPick pickWith(base::Result<queries::Video> (queries::Queries::*pick)(const base::Context&) const);
  // The slot limiters as the pools take them.
  LimiterGetter downloadSlots();
  LimiterGetter uploadSlots();

  // The frame of every stage's process step: the pause test, the channel
  // policy, the pause test again, then `stage` under the video's tracked
  // work, a child of `workParent()` (the download or upload work signal, or
  // the stop signal for metadata). Paused gives the cancellation error; a
  // video the policy skipped gives ErrSkippedByPolicy.
  [[nodiscard]] base::Status processPickedVideo(
      const queries::Video& video, const base::log::Logger& log,
      const std::function<base::Context()>& workParent,
      const std::function<base::Status(const base::Context&, const queries::Video&)>& stage);
  // Skips a picked video whose channel is gone (the row is deleted), is
  // disabled, or no longer syncs the video's tab; true when it did.
  [[nodiscard]] base::Result<bool> enforceChannelPolicyForPickedVideo(const queries::Video& video,
                                                                      const base::log::Logger& log);

  // ---- Channel poll and discovery (poll.cpp, channel_check.cpp, discovery_state.cpp,
  //      skipped_rechecks.cpp, channel_pipeline.cpp) ----

  // Starts the channel poll, the periodic job "channels": a run at once,
  // then every 30 s and whenever the poll is woken. Returns the job's
  // unbuffered error queue.
  ErrorQueuePtr ProcessChannels();
  // One run of the poll: checks every channel that is due, one after the
  // other. Failures of one channel go to `errors` and leave it due; the
  // run fails only when the due channels cannot be read, or a channel
  // cannot be marked checked. A pause ends the run between channels.
  [[nodiscard]] base::Status processChannelBatch(const base::Context& ctx, ErrorQueue& errors);
  // Starts the channel's initial discovery again from the top and wakes
  // the poll.
  [[nodiscard]] base::Status ForceRefreshChannel(int64_t channelID);
  // Makes the poll run soon; never waits.
  void TriggerChannelCheck();
  [[nodiscard]] base::Result<queries::Video> AddVideo(int64_t channelID, const std::string& youtubeID,
                                                      const std::string& tab);
  // Every channel, oldest first.
  [[nodiscard]] base::Result<std::vector<queries::Channel>> GetAllChannels();
  // A copy of every running discovery, by channel id.
  std::map<int64_t, DiscoveryProgress> GetDiscoveryProgress() const;
  [[nodiscard]] base::Result<std::vector<BatchStatus>> GetBatchStatus();
  [[nodiscard]] base::Result<std::optional<BatchStatus>> GetChannelBatchStatus(int64_t channelID);

  // The channel's match pipeline, built on first use (concurrent callers
  // share one build) and kept until dropped. A failed build is not kept.
  [[nodiscard]] base::Result<std::shared_ptr<MatchPipeline>> getPipeline(const queries::Channel& channel);
  // Forget the built pipelines (all, or one channel's by YouTube id), so
  // that the next use builds anew; a build under way is not kept either.
  void dropPipelines();
  void dropPipeline(const std::string& youtubeID);

  // Now plus `offset` on the wall clock, which the database's own stamps
  // of channel checks come from.
  static std::optional<base::TimePoint> timestampFilter(base::Duration offset);
  [[nodiscard]] base::Result<bool> hasActiveBatch(int64_t channelID);

  // Discovery state of each channel, in memory only. The cursor is the
  // list position where the next window starts (1 at first).
  int64_t getDiscoveryChunkCursor(int64_t channelID);
  int64_t advanceDiscoveryChunkCursor(int64_t channelID, int windowSize);
  void clearDiscoveryChunkCursor(int64_t channelID);
  // The tabs not yet exhausted in this discovery, in the given order.
  std::vector<std::string> filterDiscoveryTabs(int64_t channelID, std::vector<std::string> tabs);
  // Marks exhausted every tab whose listing was shorter than the window.
  void updateDiscoveryTabState(int64_t channelID, int windowSize,
                               const std::vector<downloader::Playlist>& listings);
  void clearDiscoveryTabState(int64_t channelID);
  // A new listing of the window at `windowStart`; the overlap it lists
  // again is taken off the count carried over.
  void startDiscoveryProgress(int64_t channelID, const std::string& youtubeID, const std::string& title,
                              const std::string& tab, int64_t windowStart, int64_t overlap);
  // The running listing's count; a negative count refreshes only the names.
  void setDiscoveryProgress(int64_t channelID, const std::string& youtubeID, const std::string& title,
                            const std::string& tab, int64_t count);
  void clearDiscoveryProgress(int64_t channelID);
  // Clears the cursor, the tab state and the progress of the channel.
  void clearDiscoveryState(int64_t channelID);

  // Puts back to queued the channel's skipped videos that show up among
  // the newest entries of an allowed tab, when their kind is looked at
  // again and their next check has come; how many.
  [[nodiscard]] base::Result<int64_t> requeueDueSkippedVideos(
      const std::vector<downloader::Playlist>& listings, const queries::Channel& channel);

  // ---- Metadata stage (metadata_stage.cpp) ----

  // Starts the five metadata workers; their error queue.
  ErrorQueuePtr ProcessMetadata();
  // The metadata pool's process step: the stage under the stop signal, its
  // outcome counted by the metadata limiter, and a 2 s pause after a
  // success or a rejection while the slot is still held.
  [[nodiscard]] base::Status processMetadataVideo(const queries::Video& video, const base::log::Logger& log);
  // Two filter passes around the metadata fetch; the video ends in 15, 13
  // or 99, or stays in 10 after an error that wrote nothing. A rejection
  // is an error matching ErrRejectedByFilters.
  [[nodiscard]] base::Status fetchMetadata(const base::Context& work, const queries::Video& video,
                                           const base::log::Logger& log);

  // ---- Download stage (download_stage.cpp, download_attempt.cpp, video_files.cpp, disk_space.cpp) ----

  // Starts the twenty download workers; their error queue.
  ErrorQueuePtr ProcessDownloads();
  // The download pool's process step: the stage under the download work
  // signal.
  [[nodiscard]] base::Status processDownloadVideo(const queries::Video& video, const base::log::Logger& log);
  // Downloads the video's streams and registers them; the stage writes
  // every status itself (25, 23, 99 or back to 5). An interruption returns
  // the work signal's cancellation and writes nothing.
  [[nodiscard]] base::Status downloadVideo(const base::Context& work, const queries::Video& video,
                                           const base::log::Logger& log);
  // Registers the downloaded files (relative to the downloads folder, all
  // inside `videoFolder`, itself relative) with their SHA-256 checksums and
  // moves the video to 25 with no remote id and the engine's version; the
  // bytes registered.
  [[nodiscard]] base::Result<int64_t> addVideoFiles(const std::vector<std::string>& paths,
                                                    const queries::Video& video,
                                                    std::string_view videoFolder);
  // The video's file rows: paths relative to the downloads folder, sizes,
  // checksums "sha256:<hex>".
  [[nodiscard]] base::Result<std::vector<queries::File>> getVideoFiles(int64_t videoID);
  // Waits a whole number of seconds between the bounds (both included) on
  // the engine's clock, or until `ctx` ends.
  void randomSleep(const base::Context& ctx, int lowSeconds, int highSeconds);
  // The downloader's folder (the engine's work folder without one) and its
  // free space.
  std::string GetDownloadsDir() const;
  [[nodiscard]] base::Result<DiskSpaceInfo> GetDiskSpace() const;

  // ---- Upload stage (upload_stage.cpp, upload_package.cpp, upload_repair.cpp) ----

  // Starts the twenty upload workers; their error queue.
  ErrorQueuePtr ProcessUploads();
  // The upload pool's process step: the stage under the upload work signal.
  [[nodiscard]] base::Status processUploadVideo(const queries::Video& video, const base::log::Logger& log);
  // Packs the video (or takes up the package of an interrupted upload),
  // uploads it and removes its files; the worker writes 35 or 33 after it.
  // An upload that went through counts as done even when the clean-up
  // after it fails (that is logged).
  [[nodiscard]] base::Status UploadVideo(const base::Context& work, const queries::Video& video,
                                         const base::log::Logger& log);
  // The package to send: the one of an earlier attempt when the video has a
  // remote id and the package is still there, else a new one (the remote id
  // cleared first when it had one).
  [[nodiscard]] base::Result<UploadPackage> prepareUploadPackage(const base::Context& work,
                                                                 const queries::Video& video,
                                                                 const base::log::Logger& log);
  // Writes the video's package from its file rows, in their order; fails
  // without writing anything when the video has none.
  [[nodiscard]] base::Result<UploadPackage> packVideo(const base::Context& work, const queries::Video& video,
                                                      const base::log::Logger& log);
  // Uploads the package under the upload time-out and follows it to its end.
  [[nodiscard]] base::Status uploadPackage(const base::Context& work, const UploadPackage& package,
                                           const queries::Video& video, const base::log::Logger& log);
  // Reads the upload's events to the end of the stream: progress stored and
  // sent, an error event returned. A stream that closes without a final
  // event is a failure: the error of `bounded` when it has ended, else
  // ErrUploadEndedWithoutResult.
  [[nodiscard]] base::Status followUploadStream(const base::Context& bounded,
                                                async::Result<std::string>& stream,
                                                const queries::Video& video, bool resumed,
                                                const base::log::Logger& log);
  // The share of the total upload limit of each running upload, in MB/s (0
  // for no limit): the total divided by the upload slots held, or by the
  // slots there are while none is held.
  double uploadRateMBps() const;

  // Settles a video in 30 or 33 whose upload ran into the upload time-out:
  // when the upload service or the sync API has it after all, the video
  // goes to 35 and its files are removed. True when it did; a video in
  // another status is left alone.
  [[nodiscard]] base::Result<bool> tryMarkTimedOutUploadAsUploaded(const queries::Video& video,
                                                                   const base::log::Logger& log);
  // Asks the upload service, then the sync API, under `ctx`. Not synced
  // with an error only when both failed and neither knew the video.
  [[nodiscard]] base::Result<UploadSyncCheck> isVideoSyncedAfterUploadTimeout(
      const base::Context& ctx, const std::string& youtubeID, const base::log::Logger& log,
      const queries::Channel& channel);
  // "<YouTube id>.zip" in the folder "uploads" of the downloads folder.
  std::string uploadPackagePath(const queries::Video& video) const;
  // Removes the package, the video's stream files and then their folder
  // when it is empty; failures are logged, the file rows stay. Fails when
  // the video has no file rows.
  [[nodiscard]] base::Status cleanupVideo(const std::string& packagePath, const queries::Video& video);

  // ---- User actions on videos (video_actions.cpp) ----

  // Queues the video again from any status: skip fields cleared, retry
  // count reset, status 5; a video held as a duplicate gets its dedup
  // override first. A video being worked on is taken back from its worker
  // first; one whose upload timed out is first looked for on the upload
  // service and, when it arrived, marked uploaded instead.
  [[nodiscard]] base::Status RequeueVideo(int64_t videoID);
  // Skips the video as the user's choice; refused while it is being worked
  // on (10, 20, 30).
  [[nodiscard]] base::Status SkipVideo(int64_t videoID);
  // Skips the listed videos that are downloading and interrupts every
  // running download; the others go back to be picked again.
  [[nodiscard]] base::Status CancelDownloads(const std::vector<int64_t>& videoIDs);
  // Queues every video in the given statuses (23, 13 and 33 when none are
  // given) again, retry counts reset.
  [[nodiscard]] base::Status RequeueFailedVideos(const std::vector<int64_t>& statusIDs = {});
  // Queues again the skipped or failed videos YouTube's cookie, bot or age
  // checks held back; how many.
  [[nodiscard]] base::Result<int64_t> RequeueCookieBlockedVideos();

  // ---- Views for the interface (views.cpp) ----

  // The page reloads the video list only when this changes. Runs without a
  // deadline and keeps answering after the stop, as long as the database
  // is open.
  [[nodiscard]] base::Result<DownloadsFingerprint> GetDownloadsFingerprint();
  // Every video, newest change first: the ones still to do, then the
  // uploaded, then the skipped.
  [[nodiscard]] base::Result<std::vector<VideoInfo>> GetDownloads();
  // Channels with videos, by id.
  [[nodiscard]] base::Result<std::map<int64_t, ChannelVideoStats>> GetChannelVideoStats();
  [[nodiscard]] base::Result<LibraryStats> GetStats();
  // Every channel, oldest first, with the time to its next check. Its
  // reads do not derive from the stop signal, so it answers after the stop.
  [[nodiscard]] base::Result<std::vector<ChannelInfo>> GetChannelInfo();

  // ---- Housekeeping and file maintenance (housekeeping.cpp, orphan_cleanup.cpp, missing_files.cpp,
  //      temporary_files.cpp, stale_metadata_purge.cpp) ----

  // Runs once per engine start, before the loops: imports the accounts'
  // new channels, puts interrupted, obsolete and no longer cut-off work
  // back, cleans the downloads folder and the application folder, queues
  // downloads whose files are gone and reconciles the uploads. A failure
  // of any step in between ends it (and the start); earlier steps stay done.
  [[nodiscard]] base::Status Housekeep();
  // Removes the metadata files in the downloads folder that no pending
  // video needs; safe while the loops run.
  PurgeStaleMetadataOutcome PurgeStaleMetadataFiles();
  // Removes stale partial files and unregistered media and metadata files
  // of the program's own layout in the downloads folder.
  [[nodiscard]] base::Status cleanupOrphanedFiles();
  // Queues every downloaded video that lost any of its registered files.
  [[nodiscard]] base::Status checkMissingFiles();
  // Removes earlier runs' temporary files from the work folder.
  [[nodiscard]] base::Status removeTemporaryFiles();

  // ---- Upload reconciliation (reconciliation.cpp) ----

  // Compares each channel's uploaded videos with the upload service's
  // listing: what the service asks to have again ("resync") is queued anew
  // without its remote id and file rows, what it does not hold is queued
  // again without its remote id, and the listing warms the filter cache.
  // Fails only when the channels or the uploaded videos cannot be read;
  // everything else is logged, counted and passed over.
  [[nodiscard]] base::Status reconcileUploads();
  // The hourly gate of the periodic run: true, claiming the hour, when no
  // run started in the hour before `now`.
  bool shouldRunPeriodicReconcileUploads(base::TimePoint now);
  void markReconcileUploadsAttempt(base::TimePoint at);

  // ---- Account import and skipped channels (account_import.cpp, skipped_channels.cpp) ----

  // Creates a local channel for each YouTube channel the sync API registers
  // for the token, in listing order, and records the ones whose platform
  // claim is abandoned or whose YouTube channel is gone as skipped channels.
  // The channels created (not those that existed already);
  // ErrNoChannelsFound when the token registers none.
  [[nodiscard]] base::Result<std::vector<queries::Channel>> AddRemoteChannels(const std::string& token);
  [[nodiscard]] base::Result<std::vector<queries::Channel>> AddRemoteChannelsDisabled(
      const std::string& token);
  // Wakes the channel poll when it created an enabled channel.
  [[nodiscard]] base::Result<std::vector<queries::Channel>> addRemoteChannels(const std::string& token,
                                                                              bool disabled);
  // Skipped channels that are not local channels of their account, oldest first.
  [[nodiscard]] base::Result<std::vector<SkippedChannelInfo>> GetSkippedChannels();
  // Checks one skipped channel again and adds it when it is usable now; an
  // error for a missing row or a technical failure.
  [[nodiscard]] base::Result<RecheckResult> RecheckSkippedChannel(const std::string& youtubeID,
                                                                  const std::string& token);
  // The channel's feed, under the YouTube time-out; youtube::ErrChannelNotFound
  // when YouTube no longer knows it.
  [[nodiscard]] base::Result<youtube::Channel> getYoutubeChannel(std::string_view youtubeID);
  // The token's registered channel with this id (the last one listed);
  // nothing when none is.
  [[nodiscard]] base::Result<std::optional<iaping::ZentrisyncChannel>> getIAPIChannel(
      const std::string& youtubeID, const std::string& token);
  // Failures of these two are logged, never returned.
  void persistSkippedChannel(const std::string& token, std::string_view reason,
                             const iaping::ZentrisyncChannel& channel);
  void clearSkippedChannel(const std::string& token, const std::string& youtubeID);
  // Makes the channel poll run soon; never waits, and a wake already
  // pending stands for this one too.
  void wakeChannelPoll() { (void)channelBatchWake_.trySend({}); }
  bool channelPollWakePending() const { return channelBatchWake_.size() > 0; }
  // Takes the pending wake, as the poll would (for tests): whether there was one.
  bool takeChannelPollWake() { return channelBatchWake_.tryRecv().has_value(); }

  // ---- Channel configuration and sync-tab policy (channel_policy.cpp, policy_video_updates.cpp) ----

  // Stores the platform claim of the channel with this YouTube id; a
  // channel that does not exist changes nothing and is no error.
  [[nodiscard]] base::Status SaveChannelClaimID(const std::string& youtubeID, const std::string& claimID);
  // Marks the channel configured, so the poll takes it; an unknown channel
  // changes nothing and is no error.
  [[nodiscard]] base::Status SetChannelConfigured(int64_t channelID);
  [[nodiscard]] base::Status SetChannelConfiguredByYoutubeID(const std::string& youtubeID);
  // Disabling cancels the channel's running work and skips its videos that
  // are not uploaded; enabling queues again what the disable and the sync
  // tabs had skipped and wakes the poll. The same flag again does nothing.
  [[nodiscard]] base::Status SetChannelDisabled(int64_t channelID, bool disabled);
  // Stores the normalised value and brings the channel's videos into line
  // with it (nothing but the value for a disabled channel); a value that
  // allows a new tab makes the next poll discover the channel afresh.
  [[nodiscard]] base::Status SetChannelSyncTabs(int64_t channelID, const std::string& syncTabs);
  // The same for every channel; the videos of enabled channels follow.
  [[nodiscard]] base::Status SetAllChannelsSyncTabs(const std::string& syncTabs);

  // The channel's videos neither uploaded nor skipped become 99
  // "channel_disabled"; how many.
  [[nodiscard]] base::Result<int64_t> skipUnsyncedVideosForDisabledChannel(const base::Context& ctx,
                                                                           int64_t channelID);
  // Queues again the channel's videos the disable skipped; how many.
  [[nodiscard]] base::Result<int64_t> requeueChannelDisabledSkippedVideos(const base::Context& ctx,
                                                                          int64_t channelID);
  // The videos of the channel (0: of every enabled channel) neither
  // uploaded nor skipped whose tab `syncTabs` does not allow become 99
  // "creator_disabled"; a tab that names no tab is never touched.
  [[nodiscard]] base::Result<int64_t> skipUnsyncedVideosForSyncTabs(const base::Context& ctx,
                                                                    int64_t channelID,
                                                                    const std::string& syncTabs);
  // Queues again the "creator_disabled" videos of the channel (0: of every
  // enabled channel) whose tab `syncTabs` allows.
  [[nodiscard]] base::Result<int64_t> requeueCreatorDisabledSkippedVideos(const base::Context& ctx,
                                                                          int64_t channelID,
                                                                          const std::string& syncTabs);
  // Cancels the tracked work of the channel's videos (0: of every channel)
  // whose tab `syncTabs` does not allow; only the runs that were looked at.
  size_t cancelTrackedVideoWorkByChannelAndSyncTabs(int64_t channelID, const std::string& syncTabs);

  // ---- Runtime settings and limiter status (runtime_settings.cpp) ----

  // Drops every built match pipeline, so each channel's next one applies
  // the new date. The zero time clears the cut-off.
  void SetCutoffDate(base::TimePoint cutoff);
  base::TimePoint CutoffDate() const;
  // Empty gives "all"; any other text is stored as it is.
  void SetDefaultSyncTabs(std::string syncTabs);
  // Totals in MB/s, clamped (clampRateLimitMBps); 0 for none.
  void SetDownloadRateLimit(double mbps);
  void SetUploadRateLimit(double mbps);
  double GetUploadRateLimit() const;
  // Slots of the current limiters (1 for a missing or empty one), and the
  // slots in use (0 without a limiter).
  WorkerCounts currentWorkerCounts() const;
  WorkerCounts currentActiveWorkerCounts() const;
  BandwidthLimitStatus GetBandwidthLimitStatus() const;
  MetadataRateLimiterStatus GetMetadataRateLimiterStatus() const;

  // ---- De-duplication against platform claims (library/dedup/channel_dedup.cpp) ----

  // Fetches the channel's stream claims (narrowed to the uploads made by
  // hand on the platform when the sync API lists them), stores them in
  // place of the old ones, turns de-duplication on and holds the local
  // videos that look like one of them for review.
  [[nodiscard]] base::Result<ChannelDedupRunResult> EnableChannelDedup(int64_t channelID);
  // Turns it off; stored claims and held videos stay.
  [[nodiscard]] base::Status DisableChannelDedup(int64_t channelID);
  [[nodiscard]] base::Result<ChannelDedupStatus> GetChannelDedupInfo(int64_t channelID);
  // Holds the channel's videos in the scanned statuses that score as a
  // duplicate of one of `claims`, in one transaction.
  [[nodiscard]] base::Result<LocalDuplicateScan> scanAndSkipLocalDuplicates(
      int64_t channelID, const std::vector<queries::ZentriClaim>& claims);
  // Drops the channel's built match pipeline, so the next video builds one
  // with the current de-duplication state.
  void invalidateChannelPipeline(const std::string& channelYoutubeID);

  // ---- Duplicate review (library/dedup/dedup_review.cpp, dedup_decision.cpp) ----

  // Videos of the channel awaiting review.
  [[nodiscard]] base::Result<int64_t> pendingDuplicateReviewCount(int64_t channelID);
  // Awaiting review or confirmed, oldest change first.
  [[nodiscard]] base::Result<std::vector<queries::Video>> reviewableDuplicateVideos(int64_t channelID);
  // Every reviewable video beside its best stored claim, best score first.
  [[nodiscard]] base::Result<std::vector<ChannelDedupReviewMatch>> GetChannelDedupReview(int64_t channelID);
  // Releases the listed videos (override set, queued) and confirms every
  // other reviewable video of the channel; the sync API is not told.
  [[nodiscard]] base::Result<ChannelDedupReviewResolveResult> ResolveChannelDedupReview(
      int64_t channelID, const std::vector<int64_t>& releaseVideoIDs);
  // Confirms one held video as a duplicate of `claimID` (the best stored
  // claim when empty) or, with `forceSync`, releases it; then tells the
  // sync API. The answer is a message for the user, empty when all went
  // well.
  [[nodiscard]] base::Result<std::string> ResolveDedupReviewVideoDecision(int64_t videoID, bool forceSync,
                                                                          std::string claimID);
  // Clears the channel's review flag once nothing awaits review.
  [[nodiscard]] base::Status finalizeChannelDedupReviewIfResolved(int64_t channelID);
  // Registers (or removes) the decision with the sync API; a message for
  // the user when a confirmation could not be registered.
  std::string syncDedupDecisionToIAPI(int64_t channelID, const std::string& youtubeID,
                                      const std::string& claimID, bool forceSync, bool wasConfirmed);

 private:
  friend struct LibraryOptions;
  // The reconciliation run and the account import reach the engine's services.
  friend class UploadReconciler;
  friend class AccountImporter;
  // One video's run through the metadata or the download stage.
  friend class MetadataFetch;
  friend class VideoDownload;
  // One channel of a poll run.
  friend class ChannelCheck;

  Library(std::string workDir, std::shared_ptr<db::Database> database);

  struct PoolPlan;

  // The steps of the channel policy after the setting is stored.
  [[nodiscard]] base::Status applyChannelDisabled(const base::Context& ctx, int64_t channelID);
  [[nodiscard]] base::Status applyChannelEnabled(const base::Context& ctx, const queries::Channel& channel);
  [[nodiscard]] base::Result<SyncTabsOutcome> applySyncTabsToVideos(const base::Context& ctx,
                                                                    int64_t channelID,
                                                                    const std::string& syncTabs);
  // Runs one skipping update; the rows it changed.
  [[nodiscard]] base::Result<int64_t> skipChannelVideos(const base::Context& ctx, std::string_view sql,
                                                        std::vector<db::Value> args);
  // Queues again the skipped videos of the channel (0: every enabled one)
  // held by `kind`, or filtered with `reason`, whose tab is `wanted`.
  [[nodiscard]] base::Result<int64_t> requeuePolicySkippedVideos(
      const base::Context& ctx, int64_t channelID, std::string_view kind, std::string_view reason,
      const std::function<bool(std::string_view tab)>& wanted);

  std::shared_ptr<MatchPipeline> cachedPipeline(const std::string& youtubeID) const;
  // The single-flight build of getPipeline: builds and keeps the pipeline
  // unless a drop overtook the build.
  [[nodiscard]] base::Result<std::shared_ptr<MatchPipeline>> buildAndKeepPipeline(
      const queries::Channel& channel);
  // The filters of a channel's pipeline, the media filter with `cutoff`.
  [[nodiscard]] base::Result<std::shared_ptr<MatchPipeline>> buildPipeline(const queries::Channel& channel,
                                                                           base::TimePoint cutoff);
  // The de-duplication filter over the channel's stored claims, when it has any.
  void appendDeduplicationFilter(MatchPipeline& pipeline, const queries::Channel& channel);
  // Steps 3 to 5 of a poll run: the channels to check, in order.
  [[nodiscard]] base::Result<std::vector<queries::Channel>> channelsToCheck(const base::Context& ctx);

  void runWorker(const std::shared_ptr<const PoolPlan>& plan, int workerID, const ErrorQueuePtr& errors);
  // Picks the next video holding a slot, or nothing once the worker must
  // end (its last value already sent).
  class HeldVideo;
  struct Picked;
  std::optional<Picked> pickNext(const PoolPlan& plan, const base::log::Logger& log, ErrorQueue& errors);
  void routeStageResult(const PoolPlan& plan, const queries::Video& video, const base::Status& result,
                        const base::log::Logger& log, ErrorQueue& errors);
  void routeMetadataResult(const queries::Video& video, const base::Status& result,
                           const base::log::Logger& log, ErrorQueue& errors);
  ErrorQueuePtr startPool(std::shared_ptr<const PoolPlan> plan, int workers);
  void runBatchProcessor(const batchProcessor& job, const base::CancelableContext& scope, ErrorQueue& errors);
  // Waits while `pauseChk` says paused, in 1 s steps; false once `ctx` ends.
  bool waitUntilUnpaused(const batchProcessor& job, const base::Context& ctx);
  // Sends on an error queue; gives up only once Shutdown began.
  void report(ErrorQueue& errors, base::Error err);

  // The work of one video being tracked.
  struct activeVideoWork {
    int64_t channelID = 0;
    base::CancelFunc cancel;
    uint64_t token = 0;
  };

  // Set while New runs, read without a lock afterwards.
  const std::string WorkDir_;
  base::Clock* clock_ = &base::realClock();
  base::log::Logger log_;
  TimeoutOptions timeouts_;
  std::string appVersion_;
  std::shared_ptr<downloader::Downloader> downloader_;
  std::shared_ptr<IAPIService> iapi_;
  std::shared_ptr<TusService> tus_;
  std::shared_ptr<VessorService> vessor_;
  DownloadProgressCallback downloadProgressCallback_;
  UploadProgressCallback uploadProgressCallback_;
  const int youtubePlaylistDepth_ = 10000;
  std::string youtubeWebHost_{youtube::kDefaultWebHost};
  std::string supportContact_{kDefaultSupportContact};

  // The store, kept alive while the engine's threads may use it.
  const std::shared_ptr<db::Database> db_;
  const std::optional<queries::Queries> queries_;

  // The stop signal is the root of every signal of the engine; the work
  // signals are its children and are replaced on every interruption.
  const base::CancelableContext stop_;
  mutable std::shared_mutex pausedMu_;
  bool paused_ = false;
  mutable std::shared_mutex downloadWorkMu_;
  base::CancelableContext downloadWork_;
  mutable std::shared_mutex uploadWorkMu_;
  base::CancelableContext uploadWork_;

  // Bandwidth limits in MB/s, 0 for none.
  mutable std::shared_mutex rateLimitConfigMu_;
  double downloadRateLimitTotalMBps_ = 0;
  double uploadRateLimitTotalMBps_ = 0;

  // Worker slots of the download and upload pools (with the pool resizer)
  // and the adaptive limiter of the metadata pool.
  WorkerSlots slots_;
  std::shared_ptr<metadataRateLimiter> metadataRateLimiter_;

  // Intake, de-duplication and claims.
  std::shared_ptr<ZentriClient> zentriClient_;
  std::shared_ptr<ChannelRepo> channels_;
  std::shared_ptr<FilterCache> filterCache_;
  std::shared_ptr<BatchManager> batchManager_;

  // Settings the core changes while the engine runs.
  mutable std::shared_mutex settingsMu_;
  base::TimePoint cutoffDate_ = base::kZeroTime;  // none
  std::string defaultSyncTabs_{"all"};

  // The built match pipeline of each channel, by its YouTube id.
  mutable std::shared_mutex videoPipelinesMu_;
  std::map<std::string, std::shared_ptr<MatchPipeline>> videoPipelines_;
  base::SingleFlight<std::string, std::shared_ptr<MatchPipeline>> pipelineFlight_;
  // Moved on by every drop, so a build that a drop overtook is not kept.
  uint64_t videoPipelinesGeneration_ = 0;

  // Videos with running tracked work.
  mutable std::mutex activeVideoWorkMu_;
  std::unordered_map<int64_t, activeVideoWork> activeVideoWork_;
  uint64_t activeVideoWorkToken_ = 0;
  // Videos a worker picked and still holds (under activeVideoWorkMu_); the
  // gate keeps the resume's recovery and the picks apart.
  std::unordered_set<int64_t> heldVideos_;
  std::shared_mutex pickGate_;
  // Told whenever tracked work begins or ends and when a worker lets go
  // of a video (under activeVideoWorkMu_).
  std::condition_variable activeVideoWorkChanged_;

  // The channel poll: its wake-up (never waited on by senders), its first
  // sweep and the hourly reconciliation.
  base::Chan<std::monostate> channelBatchWake_{1};
  bool startupChannelSweep_ = true;
  std::mutex reconcileUploadsMu_;
  base::TimePoint lastReconcileUploadsAttempt_ = base::kZeroTime;

  // Discovery state, in memory only.
  mutable std::shared_mutex discoveryProgressMu_;
  std::map<int64_t, DiscoveryProgress> discoveryProgress_;
  std::mutex discoveryChunkCursorMu_;
  std::map<int64_t, int64_t> discoveryChunkCursor_;
  std::mutex discoveryTabStateMu_;
  std::map<int64_t, std::map<std::string, bool>> discoveryTabState_;

  // Ended by Shutdown so that a send on an error queue nobody reads any
  // more gives up instead of holding its thread.
  const base::CancelableContext queueSends_;
  // Last: joined (by Shutdown) before anything above goes away.
  base::ThreadGroup tasks_;
};

}  // namespace library
