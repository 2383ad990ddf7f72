// The skipped-channel queries: channels of a linked account that the
// account import did not add, one row per YouTube channel and token.
#include "library/db/queries/columns.h"
#include "library/db/queries/queries.h"
#include "library/db/queries/query_runner.h"

namespace queries {
namespace {

// An existing pair keeps its row, created_at and last_checked_at, and takes
// the new name, claim id and reason.
constexpr std::string_view kInsertSkippedChannel =
    "-- name: InsertSkippedChannel :exec\n"
    "INSERT INTO skipped_channels (youtube_id, channel_name, claim_id, access_token, skip_reason, "
    "created_at, "
    "updated_at)\n"
    "VALUES (?, ?, ?, ?, ?, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)\n"
    "ON CONFLICT (youtube_id, access_token) DO UPDATE SET\n"
    "    channel_name = excluded.channel_name,\n"
    "    claim_id = excluded.claim_id,\n"
    "    skip_reason = excluded.skip_reason,\n"
    "    updated_at = CURRENT_TIMESTAMP";

// A skipped channel that was added as a channel under the same token after
// all is left out (the row stays); the same YouTube channel under another
// token does not hide it.
constexpr std::string_view kGetAllSkippedChannels =
    "-- name: GetAllSkippedChannels :many\n"
    "SELECT " ZS_SKIPPED_CHANNEL_COLUMNS_S
    " FROM skipped_channels s\n"
    "WHERE NOT EXISTS (\n"
    "  SELECT 1 FROM channels c WHERE c.youtube_id = s.youtube_id AND c.access_token = s.access_token)\n"
    "ORDER BY s.created_at ASC";

constexpr std::string_view kGetSkippedChannelByYoutubeIDAndToken =
    "-- name: GetSkippedChannelByYoutubeIDAndToken :one\n"
    "SELECT " ZS_SKIPPED_CHANNEL_COLUMNS
    " FROM skipped_channels\n"
    "WHERE youtube_id = ? AND access_token = ?";

constexpr std::string_view kDeleteSkippedChannel =
    "-- name: DeleteSkippedChannel :exec\n"
    "DELETE FROM skipped_channels WHERE youtube_id = ? AND access_token = ?";

constexpr std::string_view kUpdateSkippedChannelChecked =
    "-- name: UpdateSkippedChannelChecked :exec\n"
    "UPDATE skipped_channels SET last_checked_at = CURRENT_TIMESTAMP, updated_at = CURRENT_TIMESTAMP\n"
    "WHERE youtube_id = ? AND access_token = ?";

constexpr std::string_view kUpdateSkippedChannelReasonAndChecked =
    "-- name: UpdateSkippedChannelReasonAndChecked :exec\n"
    "UPDATE skipped_channels\n"
    "SET skip_reason = ?, last_checked_at = CURRENT_TIMESTAMP, updated_at = CURRENT_TIMESTAMP\n"
    "WHERE youtube_id = ? AND access_token = ?";

}  // namespace

using detail::exec;
using detail::many;
using detail::one;

base::Status Queries::InsertSkippedChannel(const base::Context& ctx,
                                           const InsertSkippedChannelParams& arg) const {
  return exec(*db_, ctx, kInsertSkippedChannel,
              {arg.YoutubeID, arg.ChannelName, arg.ClaimID, arg.AccessToken, arg.SkipReason});
}

base::Result<std::vector<SkippedChannel>> Queries::GetAllSkippedChannels(const base::Context& ctx) const {
  return many<SkippedChannel>(*db_, ctx, kGetAllSkippedChannels);
}

base::Result<SkippedChannel> Queries::GetSkippedChannelByYoutubeIDAndToken(
    const base::Context& ctx, const GetSkippedChannelByYoutubeIDAndTokenParams& arg) const {
  return one<SkippedChannel>(*db_, ctx, kGetSkippedChannelByYoutubeIDAndToken,
                             {arg.YoutubeID, arg.AccessToken});
}

base::Status Queries::DeleteSkippedChannel(const base::Context& ctx,
                                           const DeleteSkippedChannelParams& arg) const {
  return exec(*db_, ctx, kDeleteSkippedChannel, {arg.YoutubeID, arg.AccessToken});
}

base::Status Queries::UpdateSkippedChannelChecked(const base::Context& ctx,
                                                  const UpdateSkippedChannelCheckedParams& arg) const {
  return exec(*db_, ctx, kUpdateSkippedChannelChecked, {arg.YoutubeID, arg.AccessToken});
}

base::Status Queries::UpdateSkippedChannelReasonAndChecked(
    const base::Context& ctx, const UpdateSkippedChannelReasonAndCheckedParams& arg) const {
  return exec(*db_, ctx, kUpdateSkippedChannelReasonAndChecked,
              {arg.SkipReason, arg.YoutubeID, arg.AccessToken});
}

}  // namespace queries
