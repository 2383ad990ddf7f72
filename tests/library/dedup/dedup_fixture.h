// An engine whose claim client talks to a fake ledger proxy and whose sync
// API is a fake, with helpers to put channels, videos and claims in place.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "base/time_text.h"
#include "claim_items.h"
#include "fakes/ledger_proxy_fake.h"
#include "fakes/sync_api_fake.h"
#include "library/db/video_status.h"
#include "library/engine/engine_fixture.h"

namespace library::testing {

// The engine sends the token stored on the channel, and the fake sync API is built with this same
// one, so a channel linked with the default arguments presents the token the fake was given.
inline constexpr char kToken[] = "sync-token";

// A video as the metadata stage leaves it.
struct VideoFacts {
  std::string title{};
  int64_t duration = 0;  // seconds
  std::string description{};
  int64_t timestamp = 0;  // upload time, seconds since 1970; 0: none
};

class DedupTest : public EngineTest {
 protected:
  void SetUp() override {
    // The base fixture has to be set up first. The engine is then built with its two outside
    // clients pointed at the fakes, and the claim client logs into logs_, where a test can look
    // its lines up.
    EngineTest::SetUp();
    build({WithZentriClient(newZentriClient(proxy.url(), base::log::Logger(logs_))),
           WithIAPIServer(api.url())});
  }

  queries::Channel addLinkedChannel(const std::string& youtubeID, const std::string& claimID,
                                    const std::string& token = kToken) {
    auto channel = q().AddChannel(ctx_, {"title " + youtubeID, youtubeID, token, claimID, "all"});
    // The method returns a value, so it can't use ASSERT, which needs a void function. EXPECT
    // records the failure and value_or hands back an empty channel instead of reading a missing
    // one.
    EXPECT_TRUE(channel.has_value()) << channel.error().text();
    return channel.value_or(queries::Channel{});
  }

  // A video with stored metadata in `status`.
  queries::Video addKnownVideo(int64_t channelID, const std::string& youtubeID, const VideoFacts& facts,
                               int64_t status = db::kStatusMetadataRetrieved) {
    // addVideo creates the row and the UPDATE below overwrites title, metadata and status. The row
    // is read again at the end because `v` still holds the values from before the update.
    queries::Video v = addVideo(channelID, youtubeID);
    nlohmann::json metadata = {{"id", youtubeID}, {"title", facts.title}, {"duration", facts.duration}};
    // Description and timestamp are left out of the JSON when not given, so a test can have a
    // video whose metadata lacks those keys altogether.
    if (!facts.description.empty()) metadata["description"] = facts.description;
    if (facts.timestamp > 0) metadata["timestamp"] = facts.timestamp;
    sql("UPDATE videos SET title = ?, metadata = ?, status_id = ? WHERE id = ?",
        {facts.title, metadata.dump(), status, v.ID});
    return video(v.ID);
  }

  // Holds the video for review with `kind`, last changed at `updatedAt`
  // (the review reads oldest change first).
  void hold(int64_t videoID, const std::string& kind, const std::string& reason,
            const std::string& updatedAt = "2026-01-01 00:00:00") {
    // The tests read this status back as db::kStatusRejected. Setting updated_at by hand fixes the
    // reading order, which would otherwise depend on how fast the test runs.
    sql("UPDATE videos SET status_id = 99, skip_kind = ?, failure_reason = ?, updated_at = ? WHERE id = ?",
        {kind, reason, updatedAt, videoID});
  }

  void storeClaim(int64_t channelID, const StreamClaim& c) {
    auto stored = q().InsertZentriClaim(ctx_, {channelID, c.id, c.title, c.description, c.videoSeconds,
                                               c.releaseTime, "corvel://" + c.id, c.thumbnail});
    ASSERT_TRUE(stored.has_value()) << stored.error().text();
  }

  void listChannelClaims(const std::vector<StreamClaim>& claims) {
    nlohmann::json items = nlohmann::json::array();
    for (const StreamClaim& c : claims) items.push_back(claimItem(c));
    // The same single page answers each claim_search, whatever page number the request names.
    proxy.onMethod("claim_search", fakes::LedgerProxyFake::result(claimPage(items)));
  }

  void setManualUploads(const std::string& youtubeID, const std::vector<std::string>& claimIDs) {
    iaping::ManualUploadsResponse uploads;
    // The count is taken from the list, so the two parts of the answer agree.
    uploads.ManualUploadCount = static_cast<int64_t>(claimIDs.size());
    for (const std::string& id : claimIDs) uploads.ManualUploads.push_back({"upload " + id, id});
    api.setManualUploads(youtubeID, uploads);
  }

  std::vector<queries::ZentriClaim> storedClaims(int64_t channelID) {
    auto claims = q().GetZentriClaimsByChannelID(ctx_, channelID);
    EXPECT_TRUE(claims.has_value()) << claims.error().text();
    return claims.value_or(std::vector<queries::ZentriClaim>{});
  }

  static std::string formValue(const base::FormValues& form, const std::string& key) {
    for (const auto& [k, v] : form) {
      if (k == key) return v;
    }
    // A marker instead of an empty string, so a field that was not sent can be told from one sent
    // empty. If a key occurs twice, the first value is returned.
    return "<absent>";
  }

  fakes::LedgerProxyFake proxy;
  fakes::SyncApiFake api{kToken};
};

// Turns a date into whole seconds since 1970, the unit in which VideoFacts::timestamp and
// StreamClaim::releaseTime are given.
inline int64_t unixSeconds(const std::string& date) {
  return std::chrono::duration_cast<std::chrono::seconds>(base::parseDate(date).value().time_since_epoch())
      .count();
}

}  // namespace library::testing
