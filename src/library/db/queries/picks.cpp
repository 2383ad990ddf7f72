// The atomic picks; their texts, and why each hands a video to one worker
// only, are in pick_sql.h.
#include "library/db/queries/pick_sql.h"
#include "library/db/queries/queries.h"
#include "library/db/queries/query_runner.h"

namespace queries {

using namespace pick_sql;

base::Result<Video> Queries::PickQueuedVideoForMetadata(const base::Context& ctx) const {
  return detail::one<Video>(*db_, ctx, kPickQueuedVideoForMetadata);
}

base::Result<Video> Queries::PickMetadataReadyVideo(const base::Context& ctx) const {
  return detail::one<Video>(*db_, ctx, kPickMetadataReadyVideo);
}

base::Result<Video> Queries::PickDownloadedVideo(const base::Context& ctx) const {
  return detail::one<Video>(*db_, ctx, kPickDownloadedVideo);
}

base::Result<Video> Queries::PickQueuedVideo(const base::Context& ctx) const {
  return detail::one<Video>(*db_, ctx, kPickQueuedVideo);
}

}  // namespace queries
