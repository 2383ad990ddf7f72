// The platform-claim queries: the claims of a channel, kept for
// de-duplication.
#include "library/db/queries/columns.h"
#include "library/db/queries/queries.h"
#include "library/db/queries/query_runner.h"

namespace queries {
namespace {

// A claim id already stored (under any channel) keeps its row, id and
// channel, and takes the new texts and times: a claim stays with the
// channel that stored it first.
constexpr std::string_view kInsertZentriClaim =
    "-- name: InsertZentriClaim :exec\n"
    "INSERT INTO zentri_claims (channel_id, claim_id, title, description, duration, release_time, "
    "permanent_url,\n"
    "                           thumbnail_url, fetched_at)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)\n"
    "ON CONFLICT (claim_id) DO UPDATE SET\n"
    "    title = excluded.title,\n"
    "    description = excluded.description,\n"
    "    duration = excluded.duration,\n"
    "    release_time = excluded.release_time,\n"
    "    permanent_url = excluded.permanent_url,\n"
    "    thumbnail_url = excluded.thumbnail_url,\n"
    "    fetched_at = CURRENT_TIMESTAMP";

// Latest release first. A claim that another channel stored earlier is missing here, because the
// insert does not move it.
constexpr std::string_view kGetZentriClaimsByChannelID =
    "-- name: GetZentriClaimsByChannelID :many\n"
    "SELECT " ZS_ZENTRI_CLAIM_COLUMNS
    " FROM zentri_claims\n"
    "WHERE channel_id = ?\n"
    "ORDER BY release_time DESC";

// COUNT yields a row even without matches, so a channel without claims reads as 0.
constexpr std::string_view kCountZentriClaimsByChannelID =
    "-- name: CountZentriClaimsByChannelID :one\n"
    "SELECT COUNT(*) FROM zentri_claims WHERE channel_id = ?";

// Removes the claims of this channel only. Their claim ids become free, so a later insert under
// another channel creates a new row there.
constexpr std::string_view kDeleteZentriClaimsByChannelID =
    "-- name: DeleteZentriClaimsByChannelID :exec\n"
    "DELETE FROM zentri_claims WHERE channel_id = ?";

}  // namespace

using detail::exec;
using detail::many;
using detail::one;

// If claim X was stored for channel 1 and arrives again for channel 2, the row stays with channel
// 1 and only its texts and times change. The call succeeds, yet channel 2's count does not grow.
// Repeating an insert is therefore allowed and serves as a refresh.
base::Status Queries::InsertZentriClaim(const base::Context& ctx, const InsertZentriClaimParams& arg) const {
  // Eight values serve nine columns: fetched_at has no placeholder and is set by the database on
  // insert and on update alike.
  return exec(*db_, ctx, kInsertZentriClaim,
              {arg.ChannelID, arg.ClaimID, arg.Title, arg.Description, arg.Duration, arg.ReleaseTime,
               arg.PermanentUrl, arg.ThumbnailUrl});
}

base::Result<std::vector<ZentriClaim>> Queries::GetZentriClaimsByChannelID(const base::Context& ctx,
                                                                           int64_t channelID) const {
  return many<ZentriClaim>(*db_, ctx, kGetZentriClaimsByChannelID, {channelID});
}

// Counts stored rows, so it can be lower than the number of inserts made for the channel.
base::Result<int64_t> Queries::CountZentriClaimsByChannelID(const base::Context& ctx,
                                                            int64_t channelID) const {
  return one<int64_t>(*db_, ctx, kCountZentriClaimsByChannelID, {channelID});
}

base::Status Queries::DeleteZentriClaimsByChannelID(const base::Context& ctx, int64_t channelID) const {
  return exec(*db_, ctx, kDeleteZentriClaimsByChannelID, {channelID});
}

}  // namespace queries
