// The platform's sync API on 127.0.0.1, over the HTTP fake.
//
// It answers every operation path the way the server does: form-encoded
// POSTs with one valid "access_token", replies in the JSON envelope. It keeps
// a small state (channels, the synced-video registry, manual uploads, the
// authorisation address) that inserts, removes and channel updates change,
// and it checks every request it receives: a wrong method, header or body
// is answered with a 400 envelope and listed in problems(), so a test sees
// it. A scripted reply replaces the fake's own answer for one path.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/url_encoding.h"
#include "fakes/http_fake.h"
#include "iaping/channel_records.h"
#include "iaping/manual_uploads_response.h"
#include "iaping/synced_video.h"

namespace fakes {

class SyncApiFake {
 public:
  // Requests must carry `token` as their access token.
  explicit SyncApiFake(std::string token);

  // The base address to hand to the client (no trailing "/").
  std::string url(std::string_view path = {}) const { return http_.url(path); }
  HttpFake& http() { return http_; }

  void setChannels(std::vector<iaping::ZentrisyncChannel> channels);
  void setUnconnectedChannels(std::vector<iaping::UnconnectedChannel> channels);
  void setSyncedVideos(const std::string& channelYoutubeID, std::vector<iaping::SyncedVideo> videos);
  void setManualUploads(const std::string& channelYoutubeID, iaping::ManualUploadsResponse uploads);
  void setAuthURL(std::string address);

  // Answers every later request to `path` with `reply` instead.
  void script(const std::string& path, Reply reply);

  struct Call {
    std::string path;
    std::string body;  // as received
    base::FormValues form;
  };
  // Every request the fake answered, in order of arrival.
  std::vector<Call> calls() const;
  // The form values of the requests to `path`, in order.
  std::vector<base::FormValues> formsSentTo(const std::string& path) const;
  // What was wrong with requests; empty when every one was well formed.
  std::vector<std::string> problems() const;

  std::vector<iaping::ZentrisyncChannel> channels() const;
  std::vector<iaping::SyncedVideo> syncedVideos(const std::string& channelYoutubeID) const;

 private:
  Reply answer(const std::string& path, const RecordedRequest& request);
  Reply serve(const std::string& path, const base::FormValues& form);
  Reply refuse(int status, const std::string& problem);

  Reply listSyncedVideos(const base::FormValues& form);
  Reply insertSyncedVideo(const base::FormValues& form);
  Reply removeSyncedVideo(const base::FormValues& form);
  Reply updateChannel(const base::FormValues& form);
  Reply manualUploads(const base::FormValues& form);
  Reply startYouTubeAuth(const base::FormValues& form);

  const std::string token_;

  mutable std::mutex mu_;
  std::vector<iaping::ZentrisyncChannel> channels_;
  std::vector<iaping::UnconnectedChannel> unconnected_;
  std::map<std::string, std::vector<iaping::SyncedVideo>> syncedVideos_;
  std::map<std::string, iaping::ManualUploadsResponse> manualUploads_;
  std::string authURL_ = "https://zentri.test/yt/authorize?id=1";
  std::map<std::string, Reply> scripted_;
  std::vector<Call> calls_;
  std::vector<std::string> problems_;
  int64_t nextSyncedVideoID_ = 1;

  // Last: its threads call into the members above until it is destroyed.
  HttpFake http_;
};

// The envelope replies of the sync API, for scripting.
Reply envelopeReply(const base::Json& data, int status = 200);
Reply envelopeErrorReply(const std::string& error, int status = 200);

}  // namespace fakes
