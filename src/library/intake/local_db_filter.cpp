/*
 * Picks one of two checks by the row id: a video without a row is looked up by its YouTube id,
 * while a stored one leads through its row to its channel's disabled flag.
 */
#include "library/intake/local_db_filter.h"

#include "library/db/sqlite_error.h"

namespace library {

base::Result<MatchResult> LocalDBFilter::Match(const IncomingVideo& video) {
  return video.ID <= 0 ? matchNew(video) : matchStored(video);
}

base::Result<MatchResult> LocalDBFilter::matchNew(const IncomingVideo& video) const {
  auto [ctx, cancel] = base::withTimeout(stopCtx_, queryTimeout_);
  auto stored = queries_.GetVideoByYoutubeID(ctx, video.YoutubeID);
  cancel();
  if (stored) return MatchResult(kVerdictPresentLocally);
  // Only "no rows" means the video is new; any other error must stay an error, or a failed lookup
  // would let a known video through.
  if (base::is(stored.error(), db::ErrNoRows)) return MatchResult(kProceed);
  return base::fail(stored.error());
}

base::Result<MatchResult> LocalDBFilter::matchStored(const IncomingVideo& video) const {
  int64_t channelID = 0;
  {
    auto [ctx, cancel] = base::withTimeout(stopCtx_, queryTimeout_);
    auto row = queries_.GetVideoByID(ctx, video.ID);
    cancel();
    // Unlike in matchNew, a missing row is an error here, because a positive id says that the row
    // exists.
    if (!row) return base::fail(row.error());
    channelID = row->ChannelID;
  }
  // The second lookup gets a full time-out of its own, so a stored video may take up to twice
  // queryTimeout_.
  auto [ctx, cancel] = base::withTimeout(stopCtx_, queryTimeout_);
  auto channel = queries_.GetChannelByID(ctx, channelID);
  cancel();
  if (!channel) return base::fail(channel.error());
  return MatchResult(channel->Disabled ? kVerdictChannelDisabled : kProceed);
}

}  // namespace library
