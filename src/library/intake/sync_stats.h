// What the program did over a range of days, computed on demand from the
// videos' last update times.
//
// Status groups: uploaded 35; failed 13, 23, 33; skipped 99; pending 5, 10,
// 15, 25. Videos downloading (20) or uploading (30) count only in the total.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "library/intake/engine_access.h"

namespace library {

struct ChannelActivity {
  int64_t ChannelID = 0;
  std::string ChannelName;  // the title, or the YouTube id when it is empty
  int64_t Uploaded = 0;
  int64_t Failed = 0;
  int64_t Skipped = 0;
  int64_t Total = 0;
};

struct SyncStats {
  int64_t TotalVideos = 0;
  int64_t Uploaded = 0;
  int64_t Failed = 0;
  int64_t Skipped = 0;
  int64_t Pending = 0;
  std::map<std::string, int64_t> SkipReasons;     // the 25 commonest skip kinds
  std::map<std::string, int64_t> FailureReasons;  // the 100 commonest reasons
  std::vector<ChannelActivity> TopChannels;       // at most 10, busiest first
};

struct DailyStats {
  std::string Date;  // the local calendar date, YYYY-MM-DD
  int64_t Uploaded = 0;
  int64_t Failed = 0;
  int64_t Skipped = 0;
};

// The UTC stamps ("YYYY-MM-DD HH:MM:SS") of local midnight of each point's
// local calendar date: the inclusive lower and the exclusive upper bound.
std::pair<std::string, std::string> utcBoundsFromLocalDates(base::TimePoint start, base::TimePoint end);

// The statistics run on the database handle without the engine's database
// time-out and untouched by its stop signal; only once the stop signal has
// ended do they get `kStatsGraceAfterStop` more before they are cut short,
// so that shutdown never waits on them without a bound.
inline constexpr base::Duration kStatsGraceAfterStop = std::chrono::seconds(5);

[[nodiscard]] base::Result<SyncStats> GetSyncStats(EngineAccess& lib, base::TimePoint start,
                                                   base::TimePoint end,
                                                   base::Clock& clock = base::realClock());
[[nodiscard]] base::Result<std::vector<DailyStats>> GetDailyStats(EngineAccess& lib, base::TimePoint start,
                                                                  base::TimePoint end,
                                                                  base::Clock& clock = base::realClock());
// From the beginning of time to the local midnight that ends today.
[[nodiscard]] base::Result<SyncStats> GetOverallStats(EngineAccess& lib,
                                                      base::Clock& clock = base::realClock());

void to_json(nlohmann::ordered_json& json, const ChannelActivity& activity);
void to_json(nlohmann::ordered_json& json, const SyncStats& stats);
void to_json(nlohmann::ordered_json& json, const DailyStats& stats);

}  // namespace library
