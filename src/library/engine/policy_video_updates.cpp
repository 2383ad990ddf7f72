// How a channel's known videos follow its settings: the ones no longer
// wanted are skipped with a policy kind in one statement, the ones an
// earlier setting skipped and that are wanted again are queued again, and
// running work on unwanted videos is cancelled.
#include <string>
#include <utility>
#include <vector>

#include "base/strings.h"
#include "library/db/video_status.h"
#include "library/engine/library.h"
#include "library/engine/sync_tabs.h"
#include "library/slots/skip_kind.h"

namespace library {

namespace {

// Both reasons are stored in failure_reason and also compared by heldBy with a trimmed,
// lower-cased text, so they must stay lower case and without outer spaces. The skips in
// enforceChannelPolicyForPickedVideo write the same two texts.
constexpr std::string_view kChannelDisabledReason = "channel disabled";
constexpr std::string_view kCreatorDisabledReason = "creator disabled by content settings";

// Not yet uploaded or skipped; the working and failed statuses included.
constexpr std::string_view kSkipChannelVideosSQL =
    "UPDATE videos SET status_id = 99, skip_kind = ?, skip_next_check_at = NULL, failure_reason = ?, "
    "progress_percentage = 0, updated_at = datetime('now') "
    "WHERE channel_id = ? AND status_id NOT IN (35, 99)";

// The rows of one channel (id above 0) or of every enabled channel (0).
std::string channelScope(int64_t channelID) {
  return channelID > 0 ? "channel_id = ?" : "channel_id IN (SELECT id FROM channels WHERE disabled = 0)";
}

// Supplies the value for the placeholder in channelScope and must branch on the same condition:
// one value for an id above 0, none otherwise. A mismatch would shift every value bound after it.
std::vector<db::Value> scopeArgs(int64_t channelID) {
  if (channelID > 0) return {channelID};
  return {};
}

// A skipped row held back by `kind`, or by the filter of the same meaning.
struct SkippedRow {
  int64_t id = 0;
  std::string tab;
  std::string kind;
  std::string reason;

  // A filter skip counts only when its reason says the same as the policy. With the policy reason
  // "channel disabled", a kSkipFiltered row with " Channel Disabled " matches, and one with any
  // other text stays skipped.
  bool heldBy(std::string_view policyKind, std::string_view policyReason) const {
    if (kind == policyKind) return true;
    return kind == kSkipFiltered && base::toLowerAscii(base::trimSpace(reason)) == policyReason;
  }
};

}  // namespace

// Runs one skip statement under the database time-out and returns the number of rows it changed.
// The values in `args` bind to the placeholders by position, so their order must follow the SQL
// text.
base::Result<int64_t> Library::skipChannelVideos(const base::Context& ctx, std::string_view sql,
                                                 std::vector<db::Value> args) {
  if (!db_) return base::fail(ErrLibraryDBNotInitialized);
  base::CancelableContext call = base::withTimeout(ctx, timeouts_.DB);
  auto changed = db_->ExecContext(call.ctx, sql, args);
  call.cancel();
  if (!changed) return base::fail(changed.error());
  return changed->rowsAffected;
}

// Works in two steps: it reads the candidates and collects the ids that are both held back by this
// policy and wanted again, then queues them together. A read that fails part way queues nothing.
// The count returned is that of the ids handed over.
base::Result<int64_t> Library::requeuePolicySkippedVideos(
    const base::Context& ctx, int64_t channelID, std::string_view kind, std::string_view reason,
    const std::function<bool(std::string_view tab)>& wanted) {
  if (!db_) return base::fail(ErrLibraryDBNotInitialized);
  // The query is wider than needed, since it fetches filter skips with whatever reason; heldBy
  // narrows them down row by row.
  const std::string sql = "SELECT id, tab, skip_kind, failure_reason FROM videos WHERE " +
                          channelScope(channelID) + " AND status_id = 99 AND skip_kind IN (?, ?)";
  // The channel id, if there is one, comes first because its placeholder precedes the two kinds in
  // the query.
  std::vector<db::Value> args = scopeArgs(channelID);
  args.emplace_back(std::string(kind));
  args.emplace_back(std::string(kSkipFiltered));

  std::vector<int64_t> ids;
  base::CancelableContext call = base::withTimeout(ctx, timeouts_.DB);
  // The row cursor lives inside this lambda, so it is gone before requeueSkippedVideoIDs starts
  // its own work on the database.
  base::Status read = [&]() -> base::Status {
    auto rows = db_->QueryContext(call.ctx, sql, args);
    if (!rows) return base::fail(rows.error());
    while (true) {
      auto more = rows->next();
      if (!more) return base::fail(more.error());
      if (!*more) return base::ok();
      SkippedRow row;
      db::ColumnReader reader = rows->columns();
      reader.read(row.id, row.tab, row.kind, row.reason);
      if (auto readable = reader.status(); !readable) return readable;
      if (row.heldBy(kind, reason) && wanted(row.tab)) ids.push_back(row.id);
    }
  }();
  call.cancel();
  if (!read) return base::fail(read.error());
  if (ids.empty()) return 0;
  if (auto queued = requeueSkippedVideoIDs(ctx, ids); !queued) return base::fail(queued.error());
  return static_cast<int64_t>(ids.size());
}

// The id is bound directly, not through channelScope, so 0 does not stand for every enabled
// channel here.
base::Result<int64_t> Library::skipUnsyncedVideosForDisabledChannel(const base::Context& ctx,
                                                                    int64_t channelID) {
  return skipChannelVideos(
      ctx, kSkipChannelVideosSQL,
      {std::string(kSkipChannelDisabled), std::string(kChannelDisabledReason), channelID});
}

base::Result<int64_t> Library::requeueChannelDisabledSkippedVideos(const base::Context& ctx,
                                                                   int64_t channelID) {
  // Every tab is accepted, as the tab setting is not consulted here;
  // enforceChannelPolicyForPickedVideo tests it once the video is picked.
  return requeuePolicySkippedVideos(ctx, channelID, kSkipChannelDisabled, kChannelDisabledReason,
                                    [](std::string_view) { return true; });
}

base::Result<int64_t> Library::skipUnsyncedVideosForSyncTabs(const base::Context& ctx, int64_t channelID,
                                                             const std::string& syncTabs) {
  std::vector<std::string> disallowed = syncTabsDisallowedTabs(syncTabs);
  // With no disallowed tab there is nothing to skip, and the tab list of the statement would be
  // empty.
  if (disallowed.empty()) return 0;
  std::vector<std::string> marks(disallowed.size(), "?");
  // A stored tab that names no tab is never touched.
  const std::string sql =
      "UPDATE videos SET status_id = 99, skip_kind = ?, skip_next_check_at = NULL, failure_reason = ?, "
      "progress_percentage = 0, updated_at = datetime('now') WHERE " +
      channelScope(channelID) +
      " AND status_id NOT IN (35, 99) AND lower(trim(tab, char(32, 9, 10, 11, 12, 13))) IN (" +
      base::join(marks, ", ") + ")";
  // The values follow the placeholders: kind, reason, optional channel id, tabs. For channel 7 and
  // two disallowed tabs that makes five values for five marks; for channel 0 it makes four.
  std::vector<db::Value> args{std::string(kSkipCreatorDisabled), std::string(kCreatorDisabledReason)};
  for (db::Value& value : scopeArgs(channelID)) args.push_back(std::move(value));
  for (std::string& tab : disallowed) args.emplace_back(std::move(tab));
  return skipChannelVideos(ctx, sql, std::move(args));
}

base::Result<int64_t> Library::requeueCreatorDisabledSkippedVideos(const base::Context& ctx,
                                                                   int64_t channelID,
                                                                   const std::string& syncTabs) {
  // Only videos whose tab the given setting wants come back; the others keep their skip until a
  // later setting allows them.
  return requeuePolicySkippedVideos(
      ctx, channelID, kSkipCreatorDisabled, kCreatorDisabledReason,
      [&](std::string_view tab) { return shouldSyncStoredVideoTab(syncTabs, tab); });
}

// Works in three phases so that activeVideoWorkMu_ is not held during database reads: copy the ids
// and tokens of the running work, look up the tabs without the lock, then lock again and take out
// the unwanted runs. A channelID of 0 covers the work of every channel. The result counts the runs
// really cancelled, which can be fewer than those found unwanted.
size_t Library::cancelTrackedVideoWorkByChannelAndSyncTabs(int64_t channelID, const std::string& syncTabs) {
  if (syncTabsDisallowedTabs(syncTabs).empty()) return 0;
  std::vector<std::pair<int64_t, uint64_t>> snapshot;
  {
    std::lock_guard lock(activeVideoWorkMu_);
    for (const auto& [videoID, work] : activeVideoWork_) {
      if (channelID == 0 || work.channelID == channelID) snapshot.emplace_back(videoID, work.token);
    }
  }
  if (snapshot.empty()) return 0;

  std::vector<std::pair<int64_t, uint64_t>> unwanted;
  auto looked = withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    for (const auto& [videoID, token] : snapshot) {
      // A video that cannot be read is left alone.
      auto video = q.GetVideoByID(ctx, videoID);
      if (video && !shouldSyncStoredVideoTab(syncTabs, video->Tab)) unwanted.emplace_back(videoID, token);
    }
    return base::ok();
  });
  // When the lookup as a whole fails, nothing is cancelled, and the caller sees the same 0 as for
  // no unwanted work.
  if (!looked) {
    log_.warn("failed to look up active video tabs for sync-tabs cancellation", {{"err", looked.error()}});
    return 0;
  }

  std::vector<base::CancelFunc> cancels;
  {
    std::lock_guard lock(activeVideoWorkMu_);
    for (const auto& [videoID, token] : unwanted) {
      // Only the run that was looked at: it may have ended or been
      // replaced meanwhile.
      auto it = activeVideoWork_.find(videoID);
      if (it == activeVideoWork_.end() || it->second.token != token) continue;
      // The cancel function is copied out before the erase destroys the entry that holds it.
      cancels.push_back(it->second.cancel);
      activeVideoWork_.erase(it);
    }
  }
  // Entries have left the map, so those waiting for a change in it must look again.
  if (!cancels.empty()) activeVideoWorkChanged_.notify_all();
  // Called once the lock is released, so that nothing a cancellation sets off runs while this
  // thread holds activeVideoWorkMu_.
  for (const base::CancelFunc& cancel : cancels) cancel();
  return cancels.size();
}

}  // namespace library
