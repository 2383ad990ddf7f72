// The channel queries.
#include "library/db/queries/columns.h"
#include "library/db/queries/queries.h"
#include "library/db/queries/query_runner.h"

namespace queries {
namespace {

// Stores and reads channels, and moves the flags that decide when a channel is polled and how its
// de-duplication stands. Each method binds its arguments by position to one constant text and runs
// it through db_. GetPendingChannels selects the channels that are due, and MarkChannelProcessed
// stamps them afterwards, which takes them out of the due set until the cutoff passes the stamp or
// a check is forced. The flags work across methods: the first-discovery flag decides whether a
// forced check outlives a poll, and the discovery start batch also limits the queued-video count
// of the batch queries.
constexpr std::string_view kAddChannel =
    "-- name: AddChannel :one\n"
    "INSERT INTO channels (title, youtube_id, access_token, claim_id, sync_tabs)\n"
    "VALUES (?, ?, ?, ?, ?)\n"
    "RETURNING " ZS_CHANNEL_COLUMNS;

// Oldest channels come first; channels created at the same stored time have no fixed order among
// themselves.
constexpr std::string_view kGetAllChannels =
    "-- name: GetAllChannels :many\n"
    "SELECT " ZS_CHANNEL_COLUMNS
    " FROM channels\n"
    "ORDER BY created_at ASC";

// Disabled and unconfigured channels are found too, unlike in the pending query.
constexpr std::string_view kGetChannelByID =
    "-- name: GetChannelByID :one\n"
    "SELECT " ZS_CHANNEL_COLUMNS
    " FROM channels\n"
    "WHERE id = ?";

constexpr std::string_view kGetChannelByYoutubeID =
    "-- name: GetChannelByYoutubeID :one\n"
    "SELECT " ZS_CHANNEL_COLUMNS
    " FROM channels\n"
    "WHERE youtube_id = ?";

// The cutoff is compared as text with the stored stamp, so callers pass it
// in UTC; without one only never-polled and forced channels are due.
constexpr std::string_view kGetPendingChannels =
    "-- name: GetPendingChannels :many\n"
    "SELECT " ZS_CHANNEL_COLUMNS
    " FROM channels\n"
    "WHERE disabled = false AND configured = 1\n"
    "  AND (last_checked_at < ? OR last_checked_at IS NULL OR force_check = true)";

// A forced check asked for before the first complete discovery survives
// the poll, so the channel is polled again until the discovery completes.
constexpr std::string_view kMarkChannelProcessed =
    "-- name: MarkChannelProcessed :exec\n"
    "UPDATE channels\n"
    "SET last_checked_at = CURRENT_TIMESTAMP,\n"
    "    force_check = CASE WHEN force_check = true AND initial_fetch_complete = 0 THEN true ELSE false END\n"
    "WHERE id = ?";

// Once this flag is 1, the next MarkChannelProcessed clears a forced check. If the poll is marked
// first and the flag set after it, the forced check stays and causes one more poll.
constexpr std::string_view kMarkChannelInitialFetchComplete =
    "-- name: MarkChannelInitialFetchComplete :exec\n"
    "UPDATE channels SET initial_fetch_complete = 1 WHERE id = ?";

// Both columns change in one statement because they depend on each other: force_check makes the
// channel due whatever its last check time, and the cleared flag keeps that force across polls
// until a discovery completes. A disabled or unconfigured channel still stays out of the pending
// list.
constexpr std::string_view kResetChannelForRefresh =
    "-- name: ResetChannelForRefresh :exec\n"
    "UPDATE channels SET initial_fetch_complete = 0, force_check = true WHERE id = ?";

// Resetting the start batch to 0 also makes GetTotalQueuedAcrossBatches return 0, since that query
// requires a start above 0.
constexpr std::string_view kClearDiscoveryVideoCount =
    "-- name: ClearDiscoveryVideoCount :exec\n"
    "UPDATE channels SET discovery_video_count = 0, discovery_cycle_start_batch = 0 WHERE id = ?";

// The count and the batch at which its cycle began are written together, so a reader cannot see
// the count of one cycle with the start of another.
constexpr std::string_view kSetDiscoveryCycleState =
    "-- name: SetDiscoveryCycleState :exec\n"
    "UPDATE channels SET discovery_video_count = ?, discovery_cycle_start_batch = ? WHERE id = ?";

constexpr std::string_view kSaveChannelClaimID =
    "-- name: SaveChannelClaimID :exec\n"
    "UPDATE channels SET claim_id = ? WHERE id = ?";

constexpr std::string_view kSaveChannelAccessToken =
    "-- name: SaveChannelAccessToken :exec\n"
    "UPDATE channels SET access_token = ? WHERE id = ?";

// Disabling outranks a forced check: the pending query requires disabled to be false before it
// looks at force_check or the last check time.
constexpr std::string_view kSaveChannelDisabled =
    "-- name: SaveChannelDisabled :exec\n"
    "UPDATE channels SET disabled = ? WHERE id = ?";

// Replaces the whole stored value; nothing is merged with the earlier tabs.
constexpr std::string_view kSaveChannelSyncTabs =
    "-- name: SaveChannelSyncTabs :exec\n"
    "UPDATE channels SET sync_tabs = ? WHERE id = ?";

// Until this runs for a channel whose configured column is not 1, the pending query leaves it out.
// No statement among the channel queries sets the column back.
constexpr std::string_view kSetChannelConfigured =
    "-- name: SetChannelConfigured :exec\n"
    "UPDATE channels SET configured = 1 WHERE id = ?";

// Also stamps the fetch time, so call it when the claims are in place. The review and pause flags
// keep their values.
constexpr std::string_view kSetChannelDedupEnabled =
    "-- name: SetChannelDedupEnabled :exec\n"
    "UPDATE channels SET dedup_enabled = 1, dedup_fetched_at = CURRENT_TIMESTAMP WHERE id = ?";

// Clears the review and pause flags along with the switch, so neither outlasts de-duplication. The
// time of the last fetch is kept.
constexpr std::string_view kSetChannelDedupDisabled =
    "-- name: SetChannelDedupDisabled :exec\n"
    "UPDATE channels SET dedup_enabled = 0, dedup_review_required = 0, dedup_auto_paused = 0 WHERE id = ?";

// The review flag is fixed at 1, while the caller says whether the channel was paused
// automatically; the clearing query resets both.
constexpr std::string_view kSetChannelDedupReviewRequired =
    "-- name: SetChannelDedupReviewRequired :exec\n"
    "UPDATE channels SET dedup_review_required = 1, dedup_auto_paused = ? WHERE id = ?";

// Ends the review without switching de-duplication off: dedup_enabled is not touched.
constexpr std::string_view kClearChannelDedupReviewRequired =
    "-- name: ClearChannelDedupReviewRequired :exec\n"
    "UPDATE channels SET dedup_review_required = 0, dedup_auto_paused = 0 WHERE id = ?";

}  // namespace

using detail::exec;
using detail::many;
using detail::one;

// Columns not named in the INSERT, such as configured and the flags, take the defaults of the
// table. The returned record shows them as stored, together with the new id.
base::Result<Channel> Queries::AddChannel(const base::Context& ctx, const AddChannelParams& arg) const {
  return one<Channel>(*db_, ctx, kAddChannel,
                      {arg.Title, arg.YoutubeID, arg.AccessToken, arg.ClaimID, arg.SyncTabs});
}

base::Result<std::vector<Channel>> Queries::GetAllChannels(const base::Context& ctx) const {
  return many<Channel>(*db_, ctx, kGetAllChannels);
}

base::Result<Channel> Queries::GetChannelByID(const base::Context& ctx, int64_t id) const {
  return one<Channel>(*db_, ctx, kGetChannelByID, {id});
}

base::Result<Channel> Queries::GetChannelByYoutubeID(const base::Context& ctx,
                                                     const std::string& youtubeID) const {
  return one<Channel>(*db_, ctx, kGetChannelByYoutubeID, {youtubeID});
}

// The comparison is strict: with a cutoff of 12:00:00, a channel last checked at 11:59:59 is due
// and one checked at 12:00:00 is not. A NULL cutoff makes that comparison NULL, which leaves the
// other two conditions to decide.
base::Result<std::vector<Channel>> Queries::GetPendingChannels(const base::Context& ctx,
                                                               std::optional<base::TimePoint> cutoff) const {
  return many<Channel>(*db_, ctx, kGetPendingChannels, {cutoff});
}

// The CASE reads the values from before the update. With force_check true and
// initial_fetch_complete 0 the force stays; with initial_fetch_complete 1 it is cleared. The stamp
// is set in both cases, and SQLite's CURRENT_TIMESTAMP is in UTC, as the cutoff must be.
base::Status Queries::MarkChannelProcessed(const base::Context& ctx, int64_t id) const {
  return exec(*db_, ctx, kMarkChannelProcessed, {id});
}

base::Status Queries::MarkChannelInitialFetchComplete(const base::Context& ctx, int64_t id) const {
  return exec(*db_, ctx, kMarkChannelInitialFetchComplete, {id});
}

base::Status Queries::ResetChannelForRefresh(const base::Context& ctx, int64_t id) const {
  return exec(*db_, ctx, kResetChannelForRefresh, {id});
}

base::Status Queries::ClearDiscoveryVideoCount(const base::Context& ctx, int64_t id) const {
  return exec(*db_, ctx, kClearDiscoveryVideoCount, {id});
}

base::Status Queries::SetDiscoveryCycleState(const base::Context& ctx,
                                             const SetDiscoveryCycleStateParams& arg) const {
  // Three integers in SET order with the id last; an exchange would compile and write to another
  // channel.
  return exec(*db_, ctx, kSetDiscoveryCycleState,
              {arg.DiscoveryVideoCount, arg.DiscoveryCycleStartBatch, arg.ID});
}

base::Status Queries::SaveChannelClaimID(const base::Context& ctx,
                                         const SaveChannelClaimIDParams& arg) const {
  return exec(*db_, ctx, kSaveChannelClaimID, {arg.ClaimID, arg.ID});
}

base::Status Queries::SaveChannelAccessToken(const base::Context& ctx,
                                             const SaveChannelAccessTokenParams& arg) const {
  return exec(*db_, ctx, kSaveChannelAccessToken, {arg.AccessToken, arg.ID});
}

base::Status Queries::SaveChannelDisabled(const base::Context& ctx,
                                          const SaveChannelDisabledParams& arg) const {
  return exec(*db_, ctx, kSaveChannelDisabled, {arg.Disabled, arg.ID});
}

base::Status Queries::SaveChannelSyncTabs(const base::Context& ctx,
                                          const SaveChannelSyncTabsParams& arg) const {
  return exec(*db_, ctx, kSaveChannelSyncTabs, {arg.SyncTabs, arg.ID});
}

base::Status Queries::SetChannelConfigured(const base::Context& ctx, int64_t id) const {
  return exec(*db_, ctx, kSetChannelConfigured, {id});
}

base::Status Queries::SetChannelDedupEnabled(const base::Context& ctx, int64_t id) const {
  return exec(*db_, ctx, kSetChannelDedupEnabled, {id});
}

base::Status Queries::SetChannelDedupDisabled(const base::Context& ctx, int64_t id) const {
  return exec(*db_, ctx, kSetChannelDedupDisabled, {id});
}

base::Status Queries::SetChannelDedupReviewRequired(const base::Context& ctx,
                                                    const SetChannelDedupReviewRequiredParams& arg) const {
  // The pause flag fills the only placeholder in SET, so it goes before the id.
  return exec(*db_, ctx, kSetChannelDedupReviewRequired, {arg.DedupAutoPaused, arg.ID});
}

base::Status Queries::ClearChannelDedupReviewRequired(const base::Context& ctx, int64_t id) const {
  return exec(*db_, ctx, kClearChannelDedupReviewRequired, {id});
}

}  // namespace queries
