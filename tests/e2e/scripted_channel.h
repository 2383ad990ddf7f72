// The channel the end-to-end runs mirror: 50 videos across the three tabs
// of one YouTube channel, registered on the platform under one sync token.
// Most of them are eligible and must end uploaded; a few are not, each for
// another reason the engine must recognise: five it records with their skip
// kinds, two it must never queue.
//
// The channel teaches the fake yt-dlp how to list its tabs, write each
// video's metadata file and download each video's two streams (named as
// yt-dlp names them when it cannot merge), and teaches the platform's
// fakes what they know of it: the registration, a video already published
// by the platform, a video the upload service holds already, the claim.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fakes/fake_ytdlp/fake_ytdlp.h"

namespace e2e {

class PlatformPeers;

inline constexpr const char* kSyncToken = "zs-e2e-sync-token-5f2b9c1d7e83a04b";
inline constexpr const char* kChannelYoutubeID = "UCe2eScriptedChannel0001";
inline constexpr const char* kChannelClaimID = "c1a1e2e0000000000000000000000000000e2e01";
inline constexpr const char* kChannelTitle = "Scripted Channel";
// Every eligible video is published after it; one is published before.
inline constexpr const char* kCutoffDate = "2025-06-01T00:00:00Z";

// What the engine must make of a video.
enum class Fate {
  uploaded,
  // In the store, status 99 with its kind and reason.
  skipped,
  // Never queued: the platform has it already, and the batch manager's
  // prefilter drops it before it reaches the store.
  leftOut,
};

struct ScriptedVideo {
  std::string youtubeID;  // 11 characters
  std::string tab;        // "videos", "shorts" or "streams"
  std::string title;
  std::string uploadDate;  // YYYYMMDD
  Fate fate = Fate::uploaded;
  // For a skipped video the kind it must be stored with; for a skipped or
  // left-out one a part of its reason.
  std::string skipKind{};
  std::string reasonPart{};
  // A skipped video whose kind has a time of the next check.
  bool rechecked = false;
  // The two streams yt-dlp writes for it.
  std::vector<fakes::FakeFormat> formats{};

  bool eligible() const { return fate == Fate::uploaded; }
};

struct ChannelShape {
  size_t videoBytes = 192 * 1024;
  size_t audioBytes = 32 * 1024;
  // How yt-dlp writes each stream: in this many pieces, this far apart.
  int chunks = 1;
  double chunkDelaySeconds = 0;
  // With skips the channel holds the seven videos that must not be
  // uploaded; without, every video is eligible.
  bool withSkips = true;
  size_t videoCount = 34;
  size_t shortCount = 10;
  size_t streamCount = 6;
};

class ScriptedChannel {
 public:
  explicit ScriptedChannel(ChannelShape shape = {});

  const std::vector<ScriptedVideo>& videos() const { return videos_; }
  std::vector<const ScriptedVideo*> eligible() const;
  // The videos the engine must put into its store.
  size_t queuedCount() const;
  const ScriptedVideo* find(const std::string& youtubeID) const;
  const ChannelShape& shape() const { return shape_; }

  // The listings, metadata runs and downloads of the channel's videos.
  void teach(fakes::FakeYtDlp& ytdlp) const;
  // The registration, the claim, the feed, what the platform and the
  // upload service hold of the channel already.
  void teach(PlatformPeers& peers) const;

  // The bytes yt-dlp writes for `format`: its fill text repeated.
  static std::string contentOf(const fakes::FakeFormat& format);
  // The metadata yt-dlp writes for `video`.
  static fakes::Json metadataOf(const ScriptedVideo& video);

 private:
  ChannelShape shape_;
  std::vector<ScriptedVideo> videos_;
};

}  // namespace e2e
