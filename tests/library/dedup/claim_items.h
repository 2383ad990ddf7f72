// Claims as the ledger proxy lists them, for scripting its fake: each item
// carries its value as the hex "protobuf" member the client decodes.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "base/hex.h"
#include "corvel/schema/pb/claim.pb.h"

namespace library::testing {

struct StreamClaim {
  std::string id{};
  std::string title{};
  std::string description{};
  uint32_t videoSeconds = 0;  // 0: no video
  uint32_t audioSeconds = 0;  // 0: no audio
  int64_t releaseTime = 0;
  std::string thumbnail{};
};

inline pb::Claim streamValue(const StreamClaim& c) {
  pb::Claim value;
  value.set_title(c.title);
  value.set_description(c.description);
  if (!c.thumbnail.empty()) value.mutable_thumbnail()->set_url(c.thumbnail);
  pb::Stream* stream = value.mutable_stream();
  stream->set_release_time(c.releaseTime);
  if (c.videoSeconds > 0) {
    stream->mutable_video()->set_duration(c.videoSeconds);
  } else if (c.audioSeconds > 0) {
    stream->mutable_audio()->set_duration(c.audioSeconds);
  }
  return value;
}

// An item of a "claim_search" result; an unsigned value (marker byte 0).
inline nlohmann::json claimItem(const std::string& id, const pb::Claim& value) {
  return {{"claim_id", id},
          {"permanent_url", "corvel://" + id + "#" + id},
          {"value_type", value.has_stream() ? "stream" : "channel"},
          {"protobuf", base::encodeHex(std::string(1, '\0') + value.SerializeAsString())}};
}

inline nlohmann::json claimItem(const StreamClaim& c) { return claimItem(c.id, streamValue(c)); }

inline nlohmann::json claimPage(nlohmann::json items) {
  return {{"items", std::move(items)}, {"page", 1}, {"page_size", 50}};
}

}  // namespace library::testing
