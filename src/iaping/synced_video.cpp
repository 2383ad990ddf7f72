/*
 * Converts SyncedVideo to and from a JSON object, using the same keys in both directions. Reading
 * fills the struct member by member; writing builds a fresh object in which each key appears, even
 * when its optional is empty.
 */
#include "iaping/synced_video.h"

namespace iaping {
namespace {

// Tests presence, not value: an empty Size is written as null, while a Size of 0 is written as 0.
base::Json optionalJson(const auto& value) { return value ? base::Json(*value) : base::Json(nullptr); }

}  // namespace

void from_json(const base::Json& json, SyncedVideo& video) {
  // Leaves before any member is read, so video keeps the values it came in with.
  if (!base::expectObject(json)) return;
  base::readMember(json, "id", video.ID);
  base::readMember(json, "youtube_data_id", video.YoutubeDataID);
  base::readMember(json, "video_id", video.VideoID);
  base::readMember(json, "status", video.Status);
  base::readMember(json, "failure_reason", video.FailureReason);
  base::readMember(json, "created_at", video.CreatedAt);
  base::readMember(json, "updated_at", video.UpdatedAt);
  base::readMember(json, "size", video.Size);
  base::readMember(json, "metadata_version", video.MetadataVersion);
  base::readMember(json, "transferred", video.Transferred);
  base::readMember(json, "publish_new_id", video.PublishNewID);
}

void to_json(base::Json& json, const SyncedVideo& video) {
  json = base::Json::object();
  json["id"] = video.ID;
  json["youtube_data_id"] = video.YoutubeDataID;
  json["video_id"] = video.VideoID;
  json["status"] = video.Status;
  json["failure_reason"] = optionalJson(video.FailureReason);
  json["created_at"] = base::timeToJson(video.CreatedAt);
  json["updated_at"] = base::timeToJson(video.UpdatedAt);
  json["size"] = optionalJson(video.Size);
  json["metadata_version"] = optionalJson(video.MetadataVersion);
  json["transferred"] = video.Transferred;
  json["publish_new_id"] = optionalJson(video.PublishNewID);
}

}  // namespace iaping
