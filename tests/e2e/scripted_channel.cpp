/*
 * Builds a predictable channel and scripts the fakes to behave as if it existed. The constructor
 * works out each video from its tab and position and lays the planned skips over it; the two
 * teach() methods then turn the same list into yt-dlp rules and into what the platform's fakes
 * hold. A video's skipKind and reasonPart therefore do double duty: they say what a check should
 * find and they select the scripted behaviour that brings it about.
 */
#include "e2e/scripted_channel.h"

#include <fmt/format.h>

#include "apitypes/upload.h"
#include "e2e/platform_peers.h"
#include "fakes/ledger_proxy_fake.h"
#include "fakes/youtube_fake.h"
#include "iaping/channel_records.h"
#include "iaping/synced_video.h"

namespace e2e {
namespace {

// The videos that must not be uploaded: (tab letter, position, kind,
// part of the stored reason).
struct PlannedSkip {
  char tab;
  size_t position;
  // "already_synced" is not stored as a skip kind: the constructor turns it into Fate::leftOut and
  // leaves skipKind empty.
  const char* kind;
  // More than text to compare: metadataOf() and teach() search or match it to choose what the
  // fakes do, so rewording an entry can change the script.
  const char* reasonPart;
  bool rechecked;
};

// Positions count from 1, and an entry beyond its tab's count has no effect. The reason of the
// filtered video names two dates, which must agree with kCutoffDate and with the upload date the
// constructor gives that video.
constexpr PlannedSkip kSkips[] = {
    {'V', 3, "members_only", "members-only", true},
    {'V', 7, "private", "private video", true},
    {'V', 12, "already_synced", "synced remotely", false},
    {'V', 15, "already_synced", "synced by zentrisync", false},
    {'V', 20, "filtered", "before cutoff date (2025-06-01 > 2025-01-15)", false},
    {'S', 4, "live", "does not pass filter", true},
    {'L', 2, "live", "live stream not ready yet (status=is_live)", true},
};

const char* tabName(char letter) {
  switch (letter) {
    case 'V':
      return "videos";
    case 'S':
      return "shorts";
    default:
      return "streams";
  }
}

// Seven padded digits keep the id at 11 characters, as in "e2eV0000003". With equal lengths no id
// can be the beginning of another, which the substring matches below rely on.
std::string idOf(char tab, size_t position) { return fmt::format("e2e{}{:07}", tab, position); }

const PlannedSkip* skipAt(char tab, size_t position) {
  for (const PlannedSkip& s : kSkips) {
    if (s.tab == tab && s.position == position) return &s;
  }
  return nullptr;
}

// The metadata and download rules exclude each other through --write-info-json: a run with it
// matches here, one without it can match only downloadRun(), which knows the video by the path of
// its info.json.
fakes::Json metadataRun(const std::string& youtubeID) {
  return {{"has", {"--write-info-json"}}, {"arg_contains", {"watch?v=" + youtubeID}}};
}

fakes::Json downloadRun(const std::string& youtubeID) {
  return {{"lacks", {"--write-info-json"}},
          {"arg_contains", {"/" + youtubeID + "/" + youtubeID + ".info.json"}}};
}

}  // namespace

ScriptedChannel::ScriptedChannel(ChannelShape shape) : shape_(shape) {
  // Fixes the order of videos(): the videos tab first, then shorts, then streams, each by
  // position.
  for (auto [letter, count] : {std::pair{'V', shape.videoCount}, std::pair{'S', shape.shortCount},
                               std::pair{'L', shape.streamCount}}) {
    for (size_t position = 1; position <= count; ++position) {
      ScriptedVideo video;
      video.youtubeID = idOf(letter, position);
      video.tab = tabName(letter);
      video.title = fmt::format("{} number {}", video.tab, position);
      // Position 34 gives 1 + 34 % 12 = 11 and 1 + 34 % 28 = 7, so "20261107". Days stop at 28 and
      // so exist in each month, and the year puts these dates after the cut-off.
      video.uploadDate = fmt::format("2026{:02}{:02}", 1 + position % 12, 1 + position % 28);
      if (const PlannedSkip* skip = shape.withSkips ? skipAt(letter, position) : nullptr) {
        // The string_view makes this compare the text; two const char* would compare addresses.
        video.fate = std::string_view(skip->kind) == "already_synced" ? Fate::leftOut : Fate::skipped;
        if (video.fate == Fate::skipped) video.skipKind = skip->kind;
        video.rechecked = skip->rechecked;
        video.reasonPart = skip->reasonPart;
        if (video.skipKind == "filtered") video.uploadDate = "20250115";
      }
      // The fill text names the video and the stream, so bytes that end up under another video or
      // format differ from those expected there.
      video.formats = {{"137", "mp4", shape.videoBytes, video.youtubeID + ".f137|"},
                       {"140", "m4a", shape.audioBytes, video.youtubeID + ".f140|"}};
      videos_.push_back(std::move(video));
    }
  }
}

std::vector<const ScriptedVideo*> ScriptedChannel::eligible() const {
  std::vector<const ScriptedVideo*> out;
  for (const ScriptedVideo& v : videos_) {
    if (v.eligible()) out.push_back(&v);
  }
  return out;
}

size_t ScriptedChannel::queuedCount() const {
  size_t n = 0;
  // Skipped videos count, as they are stored with their reason; only the left-out ones do not. The
  // default channel gives 50 - 2 = 48.
  for (const ScriptedVideo& v : videos_) n += v.fate == Fate::leftOut ? 0 : 1;
  return n;
}

// The pointer leads into videos_ and is valid only as long as the channel; an unknown id gives
// null.
const ScriptedVideo* ScriptedChannel::find(const std::string& youtubeID) const {
  for (const ScriptedVideo& v : videos_) {
    if (v.youtubeID == youtubeID) return &v;
  }
  return nullptr;
}

std::string ScriptedChannel::contentOf(const fakes::FakeFormat& format) {
  std::string bytes;
  // Whole repeats are appended until the size is reached and the excess is cut: for 3000 bytes and
  // a fill of 17 that is 177 repeats, 3009 bytes, cut to 3000. The fill must not be empty, or the
  // loop would not end.
  bytes.reserve(format.size + format.fill.size());
  while (bytes.size() < format.size) bytes += format.fill;
  bytes.resize(format.size);
  return bytes;
}

fakes::Json ScriptedChannel::metadataOf(const ScriptedVideo& video) {
  // Only the planned stream at position 2 has "is_live" in its reason. The short of kind "live"
  // does not, and teach() gives it a filter rejection instead of this metadata.
  bool live = video.reasonPart.find("is_live") != std::string::npos;
  fakes::Json formats = fakes::Json::array();
  for (const fakes::FakeFormat& f : video.formats) {
    formats.push_back({{"format_id", f.formatId},
                       {"ext", f.ext},
                       {"url", "https://media.e2e.test/" + video.youtubeID + "/" + f.formatId},
                       {"filesize", f.size}});
  }
  return {{"id", video.youtubeID},
          {"title", video.title},
          {"description", "About " + video.title},
          {"duration", 95},
          {"upload_date", video.uploadDate},
          {"channel_id", kChannelYoutubeID},
          {"is_live", live},
          {"live_status", live ? "is_live" : "not_live"},
          {"availability", "public"},
          {"formats", std::move(formats)}};
}

void ScriptedChannel::teach(fakes::FakeYtDlp& ytdlp) const {
  // A tab without videos gets a rule too, with an empty listing, so asking for it is answered
  // instead of matching no rule.
  for (const char* tab : {"videos", "shorts", "streams"}) {
    std::string listed;
    for (const ScriptedVideo& v : videos_) {
      if (v.tab == tab) listed += v.youtubeID + "\n";
    }
    ytdlp.add({.match = {{"has", {"--get-id"}},
                         {"arg_contains", {"/channel/" + std::string(kChannelYoutubeID) + "/" + tab}}},
               .steps = {fakes::outRaw(listed)}});
  }
  for (const ScriptedVideo& v : videos_) {
    // Only the members-only and private videos fail with exit code 1. The filtered video gets
    // ordinary metadata with its old date, so it is left to the engine to turn it down.
    fakes::FakeRule metadata{.match = metadataRun(v.youtubeID)};
    if (v.skipKind == "members_only") {
      metadata.steps = {
          fakes::err("ERROR: [youtube] " + v.youtubeID +
                     ": Join this channel to get access to members-only content like this video")};
      metadata.exit = 1;
    } else if (v.skipKind == "private") {
      metadata.steps = {fakes::err("ERROR: [youtube] " + v.youtubeID +
                                   ": Private video. Sign in if you've been "
                                   "granted access to this video")};
      metadata.exit = 1;
    } else if (v.reasonPart == "does not pass filter") {
      metadata.steps = {fakes::filterRejection(v.title)};
    } else {
      metadata.steps = {fakes::writeInfoJson(metadataOf(v))};
    }
    ytdlp.add(std::move(metadata));
    // Added even for videos that must not be uploaded: a download wrongly asked for would be
    // served, and the mistake would go on to show in what the run uploads.
    ytdlp.add({.match = downloadRun(v.youtubeID),
               .steps = {fakes::download(v.formats, false, shape_.chunks, shape_.chunkDelaySeconds)}});
  }
}

void ScriptedChannel::teach(PlatformPeers& peers) const {
  iaping::ZentrisyncChannel registered;
  registered.ChannelID = kChannelYoutubeID;
  registered.ChannelName = kChannelTitle;
  registered.ChannelClaimID = kChannelClaimID;
  peers.syncApi.setChannels({registered});
  // The feed has no entries, so the videos can be discovered only through the yt-dlp listings.
  peers.youtube.setFeed(kChannelYoutubeID, {.status = 200, .body = fakes::atomFeed(kChannelTitle, {})});
  nlohmann::json claim = {{"claim_id", kChannelClaimID}, {"name", "@scripted"}, {"value_type", "channel"}};
  peers.ledger.onMethod("claim_search",
                        fakes::LedgerProxyFake::result(
                            {{"items", nlohmann::json::array({claim})}, {"page", 1}, {"page_size", 3}}));
  peers.uploadService.addChannel(kChannelYoutubeID);

  std::vector<iaping::SyncedVideo> published;
  for (const ScriptedVideo& v : videos_) {
    // The two left-out videos are known in different places: one in the sync API's list of
    // published videos, the other as an upload the upload service already holds.
    if (v.reasonPart == "synced remotely") {
      published.push_back({.ID = 1, .VideoID = v.youtubeID, .Status = "published"});
    } else if (v.reasonPart == "synced by zentrisync") {
      apitypes::Upload held;
      held.ID = 9001;
      held.ChannelID = kChannelYoutubeID;
      held.VideoID = v.youtubeID;
      held.Status = apitypes::UploadStatus("processed");
      peers.uploadService.addUpload(held);
    }
  }
  // Set after the loop, and also when the list is empty, as it is for a channel without skips.
  peers.syncApi.setSyncedVideos(kChannelYoutubeID, published);
}

}  // namespace e2e
