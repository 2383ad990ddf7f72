/*
 * Plays the sync server over the HTTP fake, with state that tests set and requests change. Each
 * known path leads to answer(), which records the request, checks its headers and form, looks for
 * a scripted reply, checks the token and only then calls serve() to pick the operation. The mutex
 * is held from the recording to the finished reply, so each operation sees and changes the state
 * as one step. Malformed requests go through refuse(), which also lists them for the test;
 * ordinary server errors, such as a wrong token or an unknown video, are not listed.
 */
#include "fakes/sync_api_fake.h"

#include <algorithm>
#include <charconv>

#include "iaping/base_response.h"

namespace fakes {
namespace {

// Each path here needs its branch in serve(), where whatever matches no branch is treated as
// "/yt/new".
const std::vector<std::string> kPaths = {
    "/zentrisync/synced_videos",        "/zentrisync/channels",
    "/zentrisync/unconnected_channels", "/zentrisync/update_channel",
    "/zentrisync/insert_synced_video",  "/zentrisync/remove_synced_video",
    "/zentrisync/manual_uploads",       "/yt/new",
};

std::vector<std::string> valuesOf(const base::FormValues& form, std::string_view key) {
  std::vector<std::string> values;
  for (const auto& [k, v] : form) {
    if (k == key) values.push_back(v);
  }
  return values;
}

// The one value of `key`; absent when missing or given more than once.
std::optional<std::string> single(const base::FormValues& form, std::string_view key) {
  // For "a=1&a=2" the key "a" counts as absent, so a repeated field fails the same checks as a
  // missing one.
  auto values = valuesOf(form, key);
  if (values.size() != 1) return std::nullopt;
  return values.front();
}

// True for an absent value, an empty one or one of white space alone.
bool blank(const std::optional<std::string>& value) {
  return !value || value->find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

Reply envelopeReply(const base::Json& data, int status) {
  base::Json envelope = {{"success", true}, {"error", nullptr}, {"data", data}};
  return Reply{.status = status, .headers = {{"Content-Type", "application/json"}}, .body = envelope.dump()};
}

Reply envelopeErrorReply(const std::string& error, int status) {
  base::Json envelope = {{"success", false}, {"error", error}, {"data", nullptr}};
  return Reply{.status = status, .headers = {{"Content-Type", "application/json"}}, .body = envelope.dump()};
}

SyncApiFake::SyncApiFake(std::string token) : token_(std::move(token)) {
  for (const std::string& path : kPaths) {
    // The lambda keeps its own copy of the path, since the loop variable is gone when requests
    // arrive.
    http_.on("POST", path, [this, path](const RecordedRequest& request) { return answer(path, request); });
  }
}

void SyncApiFake::setChannels(std::vector<iaping::ZentrisyncChannel> channels) {
  std::lock_guard lock(mu_);
  channels_ = std::move(channels);
}

void SyncApiFake::setUnconnectedChannels(std::vector<iaping::UnconnectedChannel> channels) {
  std::lock_guard lock(mu_);
  unconnected_ = std::move(channels);
}

void SyncApiFake::setSyncedVideos(const std::string& channelYoutubeID,
                                  std::vector<iaping::SyncedVideo> videos) {
  std::lock_guard lock(mu_);
  syncedVideos_[channelYoutubeID] = std::move(videos);
}

void SyncApiFake::setManualUploads(const std::string& channelYoutubeID,
                                   iaping::ManualUploadsResponse uploads) {
  std::lock_guard lock(mu_);
  manualUploads_[channelYoutubeID] = std::move(uploads);
}

void SyncApiFake::setAuthURL(std::string address) {
  std::lock_guard lock(mu_);
  authURL_ = std::move(address);
}

void SyncApiFake::script(const std::string& path, Reply reply) {
  // The reply stays in force for the path until another one replaces it. It is used only for
  // requests that pass the header and form checks.
  std::lock_guard lock(mu_);
  scripted_[path] = std::move(reply);
}

std::vector<SyncApiFake::Call> SyncApiFake::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

std::vector<base::FormValues> SyncApiFake::formsSentTo(const std::string& path) const {
  std::vector<base::FormValues> forms;
  // calls() takes the mutex and returns a copy, so this function must not lock the mutex itself.
  for (const Call& call : calls()) {
    if (call.path == path) forms.push_back(call.form);
  }
  return forms;
}

std::vector<std::string> SyncApiFake::problems() const {
  std::lock_guard lock(mu_);
  return problems_;
}

std::vector<iaping::ZentrisyncChannel> SyncApiFake::channels() const {
  std::lock_guard lock(mu_);
  return channels_;
}

std::vector<iaping::SyncedVideo> SyncApiFake::syncedVideos(const std::string& channelYoutubeID) const {
  std::lock_guard lock(mu_);
  auto it = syncedVideos_.find(channelYoutubeID);
  // A channel without an entry gives an empty list; find() adds no entry, which operator[] would.
  return it == syncedVideos_.end() ? std::vector<iaping::SyncedVideo>{} : it->second;
}

// The caller must hold the mutex, as problems_ is changed here without locking. The reply carries
// the prefix "fake: ", while the entry in problems() does not.
Reply SyncApiFake::refuse(int status, const std::string& problem) {
  problems_.push_back(problem);
  return envelopeErrorReply("fake: " + problem, status);
}

Reply SyncApiFake::answer(const std::string& path, const RecordedRequest& request) {
  // Decoding needs no shared state, so it is done before the lock.
  auto form = base::decodeForm(request.body);
  std::lock_guard lock(mu_);
  // Recording comes before the checks, so refused requests show up in calls() too, with an empty
  // form when the body could not be decoded.
  calls_.push_back({path, request.body, form ? *form : base::FormValues{}});
  // The whole value must match: a charset parameter after the type is refused, and so is a missing
  // header.
  if (request.header("Content-Type") != "application/x-www-form-urlencoded") {
    return refuse(400, "Content-Type is " + request.header("Content-Type").value_or("missing"));
  }
  if (request.header("Accept") != "application/json") {
    return refuse(400, "Accept is " + request.header("Accept").value_or("missing"));
  }
  if (!form) return refuse(400, "body is not a form: " + form.error().text());
  // A scripted reply comes before the token check and skips serve(), so it works with any token
  // and leaves the state alone.
  if (auto scripted = scripted_.find(path); scripted != scripted_.end()) return scripted->second;
  // A missing or repeated token compares unequal too and gets the 401.
  if (single(*form, "access_token") != token_) return envelopeErrorReply("token authentication failed", 401);
  return serve(path, *form);
}

// Runs with the mutex held by answer(); the operations below rely on that and do not lock.
Reply SyncApiFake::serve(const std::string& path, const base::FormValues& form) {
  if (path == "/zentrisync/channels") return envelopeReply(channels_);
  if (path == "/zentrisync/unconnected_channels") return envelopeReply(unconnected_);
  if (path == "/zentrisync/synced_videos") return listSyncedVideos(form);
  if (path == "/zentrisync/insert_synced_video") return insertSyncedVideo(form);
  if (path == "/zentrisync/remove_synced_video") return removeSyncedVideo(form);
  if (path == "/zentrisync/update_channel") return updateChannel(form);
  if (path == "/zentrisync/manual_uploads") return manualUploads(form);
  return startYouTubeAuth(form);
}

Reply SyncApiFake::listSyncedVideos(const base::FormValues& form) {
  auto channel = single(form, "channel_youtube_id");
  if (!channel) return refuse(400, "synced_videos without one channel_youtube_id");
  // This is a copy, so cutting it to the limit below leaves the registry whole.
  std::vector<iaping::SyncedVideo> videos = syncedVideos_[*channel];
  if (auto limit = single(form, "limit")) {
    size_t n = 0;
    auto [end, ec] = std::from_chars(limit->data(), limit->data() + limit->size(), n);
    // The number must fill the whole value: "10x" stops at the "x" and is refused, as are "-1" and
    // an empty limit.
    if (ec != std::errc() || end != limit->data() + limit->size()) return refuse(400, "bad limit " + *limit);
    // With five videos a limit of 2 returns the first two; with three videos a limit of 10 returns
    // all three. A limit given twice counts as absent, so nothing is cut.
    if (videos.size() > n) videos.resize(n);
  }
  return envelopeReply(videos);
}

Reply SyncApiFake::insertSyncedVideo(const base::FormValues& form) {
  auto channel = single(form, "channel_youtube_id");
  auto video = single(form, "video_id");
  auto claim = single(form, "claim_id");
  // The claim id must be present, but the registry does not store it.
  if (blank(channel) || blank(video) || blank(claim))
    return refuse(400, "insert_synced_video without its ids");
  auto& registry = syncedVideos_[*channel];
  // Duplicates are looked for within one channel, so the same video may be registered under two
  // channels.
  bool known = std::any_of(registry.begin(), registry.end(),
                           [&](const iaping::SyncedVideo& v) { return v.VideoID == *video; });
  if (known) return envelopeErrorReply("synced video already exists for video_id " + *video, 400);
  // Ids come from one counter for all channels and start at 1. Videos set by a test do not advance
  // it.
  registry.push_back({.ID = nextSyncedVideoID_++, .VideoID = *video, .Status = "published"});
  return envelopeReply(nullptr);
}

Reply SyncApiFake::removeSyncedVideo(const base::FormValues& form) {
  auto channel = single(form, "channel_youtube_id");
  auto video = single(form, "video_id");
  if (blank(channel) || blank(video)) return refuse(400, "remove_synced_video without its ids");
  auto& registry = syncedVideos_[*channel];
  auto it = std::find_if(registry.begin(), registry.end(),
                         [&](const iaping::SyncedVideo& v) { return v.VideoID == *video; });
  // An unknown video is a server answer, not a malformed request, so it does not go into
  // problems().
  if (it == registry.end()) return envelopeErrorReply("synced video not found", 404);
  registry.erase(it);
  return envelopeReply(nullptr);
}

Reply SyncApiFake::updateChannel(const base::FormValues& form) {
  auto channelID = single(form, "channel_youtube_id");
  if (blank(channelID)) return refuse(400, "update_channel without channel_youtube_id");
  auto channel = std::find_if(channels_.begin(), channels_.end(),
                              [&](const iaping::ZentrisyncChannel& c) { return c.ChannelID == *channelID; });
  if (channel == channels_.end()) return envelopeErrorReply("channel not found", 404);
  // Each field is optional: an absent or repeated one keeps the old value, while one given as
  // empty overwrites it. channels() shows the result.
  if (auto desired = single(form, "desired_channel_name")) channel->DesiredChannelName = *desired;
  if (auto name = single(form, "channel_name")) channel->ChannelName = *name;
  if (auto claim = single(form, "channel_claim_id")) channel->ChannelClaimID = *claim;
  return envelopeReply(nullptr);
}

Reply SyncApiFake::manualUploads(const base::FormValues& form) {
  auto channel = single(form, "channel_youtube_id");
  if (blank(channel)) return refuse(400, "manual_uploads without channel_youtube_id");
  // A channel with no uploads set gets a default-constructed response rather than an error.
  return envelopeReply(manualUploads_[*channel]);
}

Reply SyncApiFake::startYouTubeAuth(const base::FormValues& form) {
  auto type = single(form, "type");
  // Both fields must be given exactly once, but their values are not checked.
  if (!type || !single(form, "immediate_sync")) return refuse(400, "yt/new without type or immediate_sync");
  return envelopeReply(authURL_);
}

}  // namespace fakes
