/*
 * Computes sync statistics from the videos table and turns them into JSON. The caller's two points
 * in time become UTC stamps of local midnights, and each statement takes that pair as its two
 * parameters, the end excluded. onHandle runs the statements inside one withDB call, under a
 * context that outlasts the engine's stop signal by a grace period. The readRow overloads fill
 * structs by column position, so a changed SELECT list needs the same change there. Results gather
 * in a local variable that is returned only when each statement has succeeded.
 */
#include "library/intake/sync_stats.h"

#include <chrono>

#include "base/time_text.h"
#include "library/db/queries/query_runner.h"

namespace library {
namespace {

// Each statement bounds the videos by their last update, as UTC text.
#define ZS_IN_RANGE "updated_at >= ? AND updated_at < ?"

// The columns are read as videos, uploaded, failed, skipped and pending. SUM over no rows is NULL,
// so COALESCE makes an empty range read as zeros. A video in a status that no sum names still
// counts in the first column, so the other four can add up to less.
constexpr std::string_view kTotals =
    "SELECT COUNT(*),\n"
    "  COALESCE(SUM(CASE WHEN status_id = 35 THEN 1 ELSE 0 END), 0),\n"
    "  COALESCE(SUM(CASE WHEN status_id IN (13, 23, 33) THEN 1 ELSE 0 END), 0),\n"
    "  COALESCE(SUM(CASE WHEN status_id = 99 THEN 1 ELSE 0 END), 0),\n"
    "  COALESCE(SUM(CASE WHEN status_id IN (5, 10, 15, 25) THEN 1 ELSE 0 END), 0)\n"
    "FROM videos WHERE " ZS_IN_RANGE;

// Skipped videos without a kind are left out and only the 25 most frequent kinds are returned, so
// these counts can add up to less than the skipped total.
constexpr std::string_view kSkipReasons =
    "SELECT skip_kind, COUNT(*) AS n FROM videos\n"
    "WHERE " ZS_IN_RANGE
    " AND status_id = 99 AND skip_kind IS NOT NULL AND skip_kind != ''\n"
    "GROUP BY skip_kind ORDER BY n DESC LIMIT 25";

// Reasons are grouped by their exact text: two that differ only in a number they contain are
// counted apart and take two of the 100 places.
constexpr std::string_view kFailureReasons =
    "SELECT failure_reason, COUNT(*) AS n FROM videos\n"
    "WHERE " ZS_IN_RANGE
    " AND status_id IN (13, 23, 33) AND failure_reason IS NOT NULL AND failure_reason != ''\n"
    "GROUP BY failure_reason ORDER BY n DESC LIMIT 100";

// A channel without a title shows its YouTube id. The total leaves out pending videos: 3 uploaded,
// 1 failed, 2 skipped and 4 pending give 6, and a channel with pending videos alone gives 0 and is
// dropped by HAVING. The bounds are spelled out here because the join needs them qualified with
// the videos' alias.
constexpr std::string_view kTopChannels =
    "SELECT c.id, CASE WHEN COALESCE(c.title, '') = '' THEN c.youtube_id ELSE c.title END,\n"
    "  SUM(CASE WHEN v.status_id = 35 THEN 1 ELSE 0 END),\n"
    "  SUM(CASE WHEN v.status_id IN (13, 23, 33) THEN 1 ELSE 0 END),\n"
    "  SUM(CASE WHEN v.status_id = 99 THEN 1 ELSE 0 END),\n"
    "  SUM(CASE WHEN v.status_id IN (35, 13, 23, 33, 99) THEN 1 ELSE 0 END) AS total\n"
    "FROM videos v JOIN channels c ON c.id = v.channel_id\n"
    "WHERE v.updated_at >= ? AND v.updated_at < ?\n"
    "GROUP BY c.id HAVING total > 0 ORDER BY total DESC LIMIT 10";

// The stored stamps are UTC; the database converts them to local dates.
constexpr std::string_view kDaily =
    "SELECT date(updated_at, 'localtime') AS day,\n"
    "  SUM(CASE WHEN status_id = 35 THEN 1 ELSE 0 END),\n"
    "  SUM(CASE WHEN status_id IN (13, 23, 33) THEN 1 ELSE 0 END),\n"
    "  SUM(CASE WHEN status_id = 99 THEN 1 ELSE 0 END)\n"
    "FROM videos WHERE " ZS_IN_RANGE
    "\n"
    "GROUP BY day ORDER BY day ASC";

#undef ZS_IN_RANGE

struct Totals {
  int64_t videos = 0, uploaded = 0, failed = 0, skipped = 0, pending = 0;
};
struct ReasonCount {
  std::string reason;
  int64_t count = 0;
};

void readRow(db::ColumnReader& r, Totals& t) { r.read(t.videos, t.uploaded, t.failed, t.skipped, t.pending); }
void readRow(db::ColumnReader& r, ReasonCount& c) { r.read(c.reason, c.count); }

}  // namespace

void readRow(db::ColumnReader& r, ChannelActivity& a) {
  r.read(a.ChannelID, a.ChannelName, a.Uploaded, a.Failed, a.Skipped, a.Total);
}
void readRow(db::ColumnReader& r, DailyStats& d) { r.read(d.Date, d.Uploaded, d.Failed, d.Skipped); }

namespace {

// A context for statements that the engine's stop signal does not cut
// short, though they end `kStatsGraceAfterStop` after it.
class StatsContext {
 public:
  StatsContext(const base::Context& stop, base::Clock& clock)
      : detached_(base::withCancel(base::Context::background())) {
    // The callbacks hold their own copy of the cancel function and not this object, since the
    // timer may fire after the object is gone. The clock is captured by reference.
    base::CancelFunc cancel = detached_.cancel;
    onStop_ =
        stop.onDone([cancel, &clock] { clock.afterFunc(kStatsGraceAfterStop, [cancel] { cancel(); }); });
  }
  // Cancels on each way out of the scope, so an early error return ends the context too.
  ~StatsContext() { detached_.cancel(); }
  const base::Context& ctx() const { return detached_.ctx; }

 private:
  base::CancelableContext detached_;
  base::Registration onStop_;
};

// Runs `fn` on the handle, under a StatsContext, inside one engine
// database call (which reports a missing database).
template <typename Fn>
base::Status onHandle(EngineAccess& lib, base::Clock& clock, Fn&& fn) {
  // The context and queries that withDB offers are left unused: the statements run on the database
  // handle itself, under the longer-lived context.
  return lib.withDB([&](const base::Context&, const queries::Queries&) -> base::Status {
    // This shared pointer keeps the database object alive until fn has returned, even if the
    // engine drops its own meanwhile.
    std::shared_ptr<db::Database> db = lib.database();
    if (!db) return base::fail("library database is not initialized");
    StatsContext stats(lib.stopContext(), clock);
    return fn(*db, stats.ctx());
  });
}

}  // namespace

// Both points go back to the start of their local day, so the day of `end` is not covered: 3 May
// 15:00 to 5 May 09:00 means 3 and 4 May. Two times on the same day give an empty range.
std::pair<std::string, std::string> utcBoundsFromLocalDates(base::TimePoint start, base::TimePoint end) {
  return {base::formatDbStamp(base::startOfLocalDay(start)), base::formatDbStamp(base::startOfLocalDay(end))};
}

base::Result<SyncStats> GetSyncStats(EngineAccess& lib, base::TimePoint start, base::TimePoint end,
                                     base::Clock& clock) {
  using queries::detail::many;
  using queries::detail::one;
  auto [from, to] = utcBoundsFromLocalDates(start, end);
  SyncStats stats;
  base::Status read = onHandle(lib, clock, [&](db::Database& db, const base::Context& ctx) -> base::Status {
    auto totals = one<Totals>(db, ctx, kTotals, {from, to});
    if (!totals) return base::fail(totals.error());
    stats.TotalVideos = totals->videos;
    stats.Uploaded = totals->uploaded;
    stats.Failed = totals->failed;
    stats.Skipped = totals->skipped;
    stats.Pending = totals->pending;
    auto skips = many<ReasonCount>(db, ctx, kSkipReasons, {from, to});
    if (!skips) return base::fail(skips.error());
    // The statement groups by this key, so each one comes once and no count overwrites another.
    for (const ReasonCount& c : *skips) stats.SkipReasons[c.reason] = c.count;
    auto failures = many<ReasonCount>(db, ctx, kFailureReasons, {from, to});
    if (!failures) return base::fail(failures.error());
    for (const ReasonCount& c : *failures) stats.FailureReasons[c.reason] = c.count;
    auto channels = many<ChannelActivity>(db, ctx, kTopChannels, {from, to});
    if (!channels) return base::fail(channels.error());
    // Taken over in the statement's order, the largest total first.
    stats.TopChannels = std::move(*channels);
    return base::ok();
  });
  if (!read) return base::fail(read.error());
  return stats;
}

// A day without updated videos yields no row, so the list can have gaps. Videos count on the day
// of their last update, so a later change moves a video to another day.
base::Result<std::vector<DailyStats>> GetDailyStats(EngineAccess& lib, base::TimePoint start,
                                                    base::TimePoint end, base::Clock& clock) {
  auto [from, to] = utcBoundsFromLocalDates(start, end);
  std::vector<DailyStats> days;
  base::Status read = onHandle(lib, clock, [&](db::Database& db, const base::Context& ctx) -> base::Status {
    auto rows = queries::detail::many<DailyStats>(db, ctx, kDaily, {from, to});
    if (!rows) return base::fail(rows.error());
    days = std::move(*rows);
    return base::ok();
  });
  if (!read) return base::fail(read.error());
  return days;
}

base::Result<SyncStats> GetOverallStats(EngineAccess& lib, base::Clock& clock) {
  // Without the added 24 hours the end would fall back to today's local midnight, and today's
  // videos would be left out.
  return GetSyncStats(lib, base::kZeroTime, clock.now() + std::chrono::hours(24), clock);
}

// ordered_json keeps the keys in the order written here, where the plain json type would sort
// them.
void to_json(nlohmann::ordered_json& json, const ChannelActivity& a) {
  json = nlohmann::ordered_json{{"channelId", a.ChannelID}, {"channelName", a.ChannelName},
                                {"uploaded", a.Uploaded},   {"failed", a.Failed},
                                {"skipped", a.Skipped},     {"total", a.Total}};
}

void to_json(nlohmann::ordered_json& json, const SyncStats& s) {
  // A default-constructed json value is null, so the containers are created by type: without any
  // rows they are still written as {} or [].
  nlohmann::ordered_json skips = nlohmann::ordered_json::object();
  for (const auto& [kind, n] : s.SkipReasons) skips[kind] = n;
  nlohmann::ordered_json failures = nlohmann::ordered_json::object();
  for (const auto& [reason, n] : s.FailureReasons) failures[reason] = n;
  nlohmann::ordered_json channels = nlohmann::ordered_json::array();
  for (const ChannelActivity& a : s.TopChannels) channels.push_back(a);
  json = nlohmann::ordered_json{{"totalVideos", s.TotalVideos},
                                {"uploaded", s.Uploaded},
                                {"failed", s.Failed},
                                {"skipped", s.Skipped},
                                {"pending", s.Pending},
                                {"skipReasons", std::move(skips)},
                                {"failureReasons", std::move(failures)},
                                {"topChannels", std::move(channels)}};
}

// The date goes out as the text the database made, YYYY-MM-DD in local time.
void to_json(nlohmann::ordered_json& json, const DailyStats& d) {
  json = nlohmann::ordered_json{
      {"date", d.Date}, {"uploaded", d.Uploaded}, {"failed", d.Failed}, {"skipped", d.Skipped}};
}

}  // namespace library
