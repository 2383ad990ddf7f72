// The named queries of the local store, as methods of `Queries`.
//
// A Queries runs on a DBTX: the database handle (New) or a transaction
// (WithTx). It has no state of its own, so one may be shared by any number
// of tasks; one made by WithTx belongs to the task that owns the
// transaction, until it ends. Every method returns the database's error
// unchanged: a ":one" read of nothing gives db::ErrNoRows, a unique
// failure the driver's error that db::DecodeError recognises.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "library/db/dbtx.h"
#include "library/db/queries/models.h"
#include "library/db/queries/params.h"
#include "library/db/tx.h"

namespace queries {

using DBTX = db::DBTX;

class Queries {
 public:
  explicit Queries(DBTX& db) : db_(&db) {}

  // The same queries over `tx`; this one is unchanged.
  [[nodiscard]] Queries WithTx(db::Tx& tx) const { return Queries(tx); }

  // Channels (channels.cpp)
  [[nodiscard]] base::Result<Channel> AddChannel(const base::Context& ctx, const AddChannelParams& arg) const;
  [[nodiscard]] base::Result<std::vector<Channel>> GetAllChannels(const base::Context& ctx) const;
  [[nodiscard]] base::Result<Channel> GetChannelByID(const base::Context& ctx, int64_t id) const;
  [[nodiscard]] base::Result<Channel> GetChannelByYoutubeID(const base::Context& ctx,
                                                            const std::string& youtubeID) const;
  [[nodiscard]] base::Result<std::vector<Channel>> GetPendingChannels(
      const base::Context& ctx, std::optional<base::TimePoint> cutoff) const;
  [[nodiscard]] base::Status MarkChannelProcessed(const base::Context& ctx, int64_t id) const;
  [[nodiscard]] base::Status MarkChannelInitialFetchComplete(const base::Context& ctx, int64_t id) const;
  [[nodiscard]] base::Status ResetChannelForRefresh(const base::Context& ctx, int64_t id) const;
  [[nodiscard]] base::Status ClearDiscoveryVideoCount(const base::Context& ctx, int64_t id) const;
  [[nodiscard]] base::Status SetDiscoveryCycleState(const base::Context& ctx,
                                                    const SetDiscoveryCycleStateParams& arg) const;
  [[nodiscard]] base::Status SaveChannelClaimID(const base::Context& ctx,
                                                const SaveChannelClaimIDParams& arg) const;
  [[nodiscard]] base::Status SaveChannelAccessToken(const base::Context& ctx,
                                                    const SaveChannelAccessTokenParams& arg) const;
  [[nodiscard]] base::Status SaveChannelDisabled(const base::Context& ctx,
                                                 const SaveChannelDisabledParams& arg) const;
  [[nodiscard]] base::Status SaveChannelSyncTabs(const base::Context& ctx,
                                                 const SaveChannelSyncTabsParams& arg) const;
  [[nodiscard]] base::Status SetChannelConfigured(const base::Context& ctx, int64_t id) const;
  [[nodiscard]] base::Status SetChannelDedupEnabled(const base::Context& ctx, int64_t id) const;
  [[nodiscard]] base::Status SetChannelDedupDisabled(const base::Context& ctx, int64_t id) const;
  [[nodiscard]] base::Status SetChannelDedupReviewRequired(
      const base::Context& ctx, const SetChannelDedupReviewRequiredParams& arg) const;
  [[nodiscard]] base::Status ClearChannelDedupReviewRequired(const base::Context& ctx, int64_t id) const;

  // Batches (batches.cpp)
  [[nodiscard]] base::Result<SyncBatch> CreateSyncBatch(const base::Context& ctx,
                                                        const CreateSyncBatchParams& arg) const;
  [[nodiscard]] base::Result<SyncBatch> GetActiveBatch(const base::Context& ctx, int64_t channelID) const;
  [[nodiscard]] base::Result<std::vector<GetAllActiveBatchesRow>> GetAllActiveBatches(
      const base::Context& ctx) const;
  [[nodiscard]] base::Result<SyncBatch> GetBatchByID(const base::Context& ctx, int64_t id) const;
  [[nodiscard]] base::Result<std::vector<SyncBatch>> GetBatchesByChannel(const base::Context& ctx,
                                                                         int64_t channelID) const;
  [[nodiscard]] base::Result<int64_t> GetMaxBatchNumber(const base::Context& ctx, int64_t channelID) const;
  [[nodiscard]] base::Status CompleteBatch(const base::Context& ctx, int64_t id) const;
  [[nodiscard]] base::Status UpdateBatchMetadataCompleted(
      const base::Context& ctx, const UpdateBatchMetadataCompletedParams& arg) const;
  [[nodiscard]] base::Result<CountBatchMetadataProgressRow> CountBatchMetadataProgress(
      const base::Context& ctx, std::optional<int64_t> batchID) const;
  [[nodiscard]] base::Result<std::vector<CountBatchVideosByStatusRow>> CountBatchVideosByStatus(
      const base::Context& ctx, std::optional<int64_t> batchID) const;
  [[nodiscard]] base::Result<int64_t> GetTotalQueuedAcrossBatches(const base::Context& ctx,
                                                                  int64_t channelID) const;
  [[nodiscard]] base::Result<std::vector<Video>> GetVideosByBatch(const base::Context& ctx,
                                                                  std::optional<int64_t> batchID) const;

  // The atomic picks (picks.cpp): each moves the first qualifying video to its stage's working status and
  // returns it; db::ErrNoRows when none qualifies.
  [[nodiscard]] base::Result<Video> PickQueuedVideoForMetadata(const base::Context& ctx) const;
  [[nodiscard]] base::Result<Video> PickMetadataReadyVideo(const base::Context& ctx) const;
  [[nodiscard]] base::Result<Video> PickDownloadedVideo(const base::Context& ctx) const;
  [[nodiscard]] base::Result<Video> PickQueuedVideo(const base::Context& ctx) const;

  // Video reads and counts (video_reads.cpp)
  [[nodiscard]] base::Result<Video> GetVideoByID(const base::Context& ctx, int64_t id) const;
  [[nodiscard]] base::Result<Video> GetVideoByYoutubeID(const base::Context& ctx,
                                                        const std::string& youtubeID) const;
  [[nodiscard]] base::Result<int64_t> GetRetryCount(const base::Context& ctx, int64_t id) const;
  [[nodiscard]] base::Result<std::vector<std::string>> GetVideoIDs(
      const base::Context& ctx, const std::vector<std::string>& youtubeIds) const;
  [[nodiscard]] base::Result<std::vector<std::string>> GetAllVideoYoutubeIDs(const base::Context& ctx) const;
  [[nodiscard]] base::Result<std::vector<GetAllVideoStatusesRow>> GetAllVideoStatuses(
      const base::Context& ctx) const;
  [[nodiscard]] base::Result<std::vector<Video>> GetAllVideosAsc(const base::Context& ctx) const;
  [[nodiscard]] base::Result<std::vector<GetAllVideosOrderByUpdatedAtRow>> GetAllVideosOrderByUpdatedAt(
      const base::Context& ctx) const;
  [[nodiscard]] base::Result<std::vector<GetAllVideosWithFileSizeRow>> GetAllVideosWithFileSize(
      const base::Context& ctx) const;
  [[nodiscard]] base::Result<std::vector<Video>> GetVideosByStatusAsc(const base::Context& ctx,
                                                                      int64_t statusID) const;
  [[nodiscard]] base::Result<std::vector<Video>> GetVideosByStatusesAsc(
      const base::Context& ctx, const std::vector<int64_t>& statusIds) const;
  [[nodiscard]] base::Result<std::vector<Video>> GetDedupReviewVideosByChannelID(const base::Context& ctx,
                                                                                 int64_t channelID) const;
  [[nodiscard]] base::Result<std::vector<GetSkippedVideosByYoutubeIDsRow>> GetSkippedVideosByYoutubeIDs(
      const base::Context& ctx, const GetSkippedVideosByYoutubeIDsParams& arg) const;
  [[nodiscard]] base::Result<int64_t> CountVideosByStatus(const base::Context& ctx, int64_t statusID) const;
  [[nodiscard]] base::Result<int64_t> CountVideosByStatuses(const base::Context& ctx,
                                                            const std::vector<int64_t>& statusIds) const;
  [[nodiscard]] base::Result<int64_t> CountPendingDedupReviewByChannelID(const base::Context& ctx,
                                                                         int64_t channelID) const;
  [[nodiscard]] base::Result<std::vector<GetVideoStatusCountsRow>> GetVideoStatusCounts(
      const base::Context& ctx) const;
  [[nodiscard]] base::Result<std::vector<GetVideoCountsByChannelStatusRow>> GetVideoCountsByChannelStatus(
      const base::Context& ctx) const;

  // Video inserts, changes and deletes (video_changes.cpp)
  [[nodiscard]] base::Result<Video> AddVideo(const base::Context& ctx, const AddVideoParams& arg) const;
  [[nodiscard]] base::Result<Video> AddVideoWithBatch(const base::Context& ctx,
                                                      const AddVideoWithBatchParams& arg) const;
  [[nodiscard]] base::Status TransitionVideoStatus(const base::Context& ctx,
                                                   const TransitionVideoStatusParams& arg) const;
  [[nodiscard]] base::Status TransitionVideosStatuses(const base::Context& ctx,
                                                      const TransitionVideosStatusesParams& arg) const;
  [[nodiscard]] base::Status SetVideoSkipped(const base::Context& ctx,
                                             const SetVideoSkippedParams& arg) const;
  [[nodiscard]] base::Status ClearVideoSkipFields(const base::Context& ctx, int64_t id) const;
  [[nodiscard]] base::Status ClearVideoSkipFieldsByIDs(const base::Context& ctx,
                                                       const std::vector<int64_t>& videoIds) const;
  [[nodiscard]] base::Status SetVideoDedupOverride(const base::Context& ctx, int64_t id) const;
  [[nodiscard]] base::Status SaveVideoMetadata(const base::Context& ctx,
                                               const SaveVideoMetadataParams& arg) const;
  [[nodiscard]] base::Status SaveVideoProgress(const base::Context& ctx,
                                               const SaveVideoProgressParams& arg) const;
  [[nodiscard]] base::Status SaveVideoRemoteID(const base::Context& ctx,
                                               const SaveVideoRemoteIDParams& arg) const;
  [[nodiscard]] base::Status SaveAppVersion(const base::Context& ctx, const SaveAppVersionParams& arg) const;
  [[nodiscard]] base::Status IncrementRetryCount(const base::Context& ctx, int64_t id) const;
  [[nodiscard]] base::Status ResetRetryCount(const base::Context& ctx, int64_t id) const;
  [[nodiscard]] base::Status ResetDanglingVideos(const base::Context& ctx) const;
  [[nodiscard]] base::Status DeleteVideoByID(const base::Context& ctx, int64_t id) const;
  [[nodiscard]] base::Status DeleteOrphanedVideosByChannelID(const base::Context& ctx,
                                                             int64_t channelID) const;

  // Files (files.cpp)
  [[nodiscard]] base::Status AddFile(const base::Context& ctx, const AddFileParams& arg) const;
  [[nodiscard]] base::Result<std::vector<File>> GetAllFiles(const base::Context& ctx) const;
  [[nodiscard]] base::Result<std::vector<File>> GetFilesByVideoID(const base::Context& ctx,
                                                                  int64_t videoID) const;
  [[nodiscard]] base::Result<std::vector<File>> GetVideoFiles(const base::Context& ctx,
                                                              int64_t videoID) const;
  [[nodiscard]] base::Status DeleteFilesByVideoID(const base::Context& ctx, int64_t videoID) const;

  // Filter cache (filter_cache.cpp)
  [[nodiscard]] base::Result<std::vector<FilterCache>> GetFilterCacheByChannelSource(
      const base::Context& ctx, const GetFilterCacheByChannelSourceParams& arg) const;
  [[nodiscard]] base::Status InsertFilterCacheEntry(const base::Context& ctx,
                                                    const InsertFilterCacheEntryParams& arg) const;
  [[nodiscard]] base::Status DeleteFilterCacheByChannelSource(
      const base::Context& ctx, const DeleteFilterCacheByChannelSourceParams& arg) const;
  [[nodiscard]] base::Status ClearFilterCache(const base::Context& ctx) const;

  // Skipped channels (skipped_channels.cpp)
  [[nodiscard]] base::Status InsertSkippedChannel(const base::Context& ctx,
                                                  const InsertSkippedChannelParams& arg) const;
  [[nodiscard]] base::Result<std::vector<SkippedChannel>> GetAllSkippedChannels(
      const base::Context& ctx) const;
  [[nodiscard]] base::Result<SkippedChannel> GetSkippedChannelByYoutubeIDAndToken(
      const base::Context& ctx, const GetSkippedChannelByYoutubeIDAndTokenParams& arg) const;
  [[nodiscard]] base::Status DeleteSkippedChannel(const base::Context& ctx,
                                                  const DeleteSkippedChannelParams& arg) const;
  [[nodiscard]] base::Status UpdateSkippedChannelChecked(const base::Context& ctx,
                                                         const UpdateSkippedChannelCheckedParams& arg) const;
  [[nodiscard]] base::Status UpdateSkippedChannelReasonAndChecked(
      const base::Context& ctx, const UpdateSkippedChannelReasonAndCheckedParams& arg) const;

  // Platform claims (claims.cpp)
  [[nodiscard]] base::Status InsertZentriClaim(const base::Context& ctx,
                                               const InsertZentriClaimParams& arg) const;
  [[nodiscard]] base::Result<std::vector<ZentriClaim>> GetZentriClaimsByChannelID(const base::Context& ctx,
                                                                                  int64_t channelID) const;
  [[nodiscard]] base::Result<int64_t> CountZentriClaimsByChannelID(const base::Context& ctx,
                                                                   int64_t channelID) const;
  [[nodiscard]] base::Status DeleteZentriClaimsByChannelID(const base::Context& ctx, int64_t channelID) const;

 private:
  DBTX* db_;
};

inline Queries New(DBTX& db) { return Queries(db); }

}  // namespace queries
