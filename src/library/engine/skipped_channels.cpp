#include "base/time_text.h"
#include "library/engine/account_import.h"
#include "library/engine/library.h"

namespace library {

SkippedChannelInfo skippedChannelInfoFrom(const queries::SkippedChannel& row) {
  return SkippedChannelInfo{
      .ID = row.ID,
      .YoutubeID = row.YoutubeID,
      .ChannelName = row.ChannelName,
      .ClaimID = row.ClaimID,
      .AccessToken = row.AccessToken,
      .SkipReason = row.SkipReason,
      .CreatedAt = base::formatRfc3339(row.CreatedAt),
      .LastChecked = row.LastCheckedAt ? base::formatRfc3339(*row.LastCheckedAt) : std::string(),
  };
}

void to_json(nlohmann::json& out, const SkippedChannelInfo& info) {
  out = nlohmann::json{
      {"id", info.ID},
      {"youtubeId", info.YoutubeID},
      {"channelName", info.ChannelName},
      {"claimId", info.ClaimID},
      {"accessToken", info.AccessToken},
      {"skipReason", info.SkipReason},
      {"createdAt", info.CreatedAt},
      {"lastChecked", info.LastChecked},
  };
}

void to_json(nlohmann::json& out, const RecheckResult& result) {
  out = nlohmann::json{
      {"success", result.Success}, {"newReason", result.NewReason}, {"message", result.Message}};
}

base::Result<std::vector<SkippedChannelInfo>> Library::GetSkippedChannels() {
  std::vector<SkippedChannelInfo> infos;
  auto read = withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    auto rows = q.GetAllSkippedChannels(ctx);
    if (!rows) return base::fail(rows.error());
    infos.reserve(rows->size());
    for (const queries::SkippedChannel& row : *rows) infos.push_back(skippedChannelInfoFrom(row));
    return base::ok();
  });
  if (!read) return base::fail(read.error());
  return infos;
}

void Library::persistSkippedChannel(const std::string& token, std::string_view reason,
                                    const iaping::ZentrisyncChannel& channel) {
  // The name the platform knows; the feed may not have been read.
  std::string name = !channel.ChannelName.empty()          ? channel.ChannelName
                     : !channel.DesiredChannelName.empty() ? channel.DesiredChannelName
                                                           : channel.ChannelID;
  auto saved = withDB([&](const base::Context& ctx, const queries::Queries& q) {
    return q.InsertSkippedChannel(ctx, {.YoutubeID = channel.ChannelID,
                                        .ChannelName = std::move(name),
                                        .ClaimID = channel.ChannelClaimID,
                                        .AccessToken = token,
                                        .SkipReason = std::string(reason)});
  });
  if (!saved) {
    log_.warn("failed to persist skipped channel",
              {{"youtube_id", channel.ChannelID}, {"reason", reason}, {"err", saved.error()}});
  }
}

void Library::clearSkippedChannel(const std::string& token, const std::string& youtubeID) {
  if (token.empty() || youtubeID.empty()) return;
  auto deleted = withDB([&](const base::Context& ctx, const queries::Queries& q) {
    return q.DeleteSkippedChannel(ctx, {.YoutubeID = youtubeID, .AccessToken = token});
  });
  if (!deleted)
    log_.warn("failed to clear skipped channel entry", {{"youtube_id", youtubeID}, {"err", deleted.error()}});
}

}  // namespace library
