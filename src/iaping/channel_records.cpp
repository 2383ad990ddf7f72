/*
 * Maps the two channel records to and from JSON, one fixed key per field. Reading fills the record
 * member by member from a reply object; writing builds a fresh object from the record. The
 * functions share no state, but each pair shares its key names, so a key changed in one direction
 * must change in the other or a written record no longer reads back.
 */
#include "iaping/channel_records.h"

namespace iaping {

void from_json(const base::Json& json, ZentrisyncChannel& channel) {
  // Anything but an object ends the read here, before a single field of the record has been
  // assigned.
  if (!base::expectObject(json)) return;
  base::readMember(json, "channel_id", channel.ChannelID);
  base::readMember(json, "channel_name", channel.ChannelName);
  base::readMember(json, "total_videos", channel.TotalVideos);
  base::readMember(json, "total_subscribers", channel.TotalSubscribers);
  base::readMember(json, "desired_channel_name", channel.DesiredChannelName);
  base::readMember(json, "channel_claim_id", channel.ChannelClaimID);
  base::readMember(json, "public_key", channel.PublicKey);
  base::readMember(json, "length_limit", channel.LengthLimit);
  base::readMember(json, "size_limit", channel.SizeLimit);
  base::readMember(json, "language", channel.Language);
  base::readMember(json, "last_uploaded_video", channel.LastUploadedVideo);
  base::readMember(json, "is_deleted_on_youtube", channel.IsDeletedOnYoutube);
}

// Writes all twelve members, empty texts and zero counts included, so a key's presence says
// nothing about whether the field was set.
void to_json(base::Json& json, const ZentrisyncChannel& channel) {
  json = base::Json::object();
  json["channel_id"] = channel.ChannelID;
  json["channel_name"] = channel.ChannelName;
  json["total_videos"] = channel.TotalVideos;
  json["total_subscribers"] = channel.TotalSubscribers;
  json["desired_channel_name"] = channel.DesiredChannelName;
  json["channel_claim_id"] = channel.ChannelClaimID;
  json["public_key"] = channel.PublicKey;
  json["length_limit"] = channel.LengthLimit;
  json["size_limit"] = channel.SizeLimit;
  json["language"] = channel.Language;
  json["last_uploaded_video"] = channel.LastUploadedVideo;
  json["is_deleted_on_youtube"] = channel.IsDeletedOnYoutube;
}

void from_json(const base::Json& json, UnconnectedChannel& channel) {
  // As above, the record keeps what it held when the JSON is not an object.
  if (!base::expectObject(json)) return;
  base::readMember(json, "channel_claim_id", channel.ChannelClaimID);
  base::readMember(json, "name", channel.Name);
  base::readMember(json, "created_at", channel.CreatedAt);
  base::readMember(json, "thumbnail_url", channel.ThumbnailURL);
  base::readMember(json, "title", channel.Title);
}

void to_json(base::Json& json, const UnconnectedChannel& channel) {
  // Starting from a new object discards whatever the caller's value held before.
  json = base::Json::object();
  json["channel_claim_id"] = channel.ChannelClaimID;
  json["name"] = channel.Name;
  json["created_at"] = channel.CreatedAt;
  json["thumbnail_url"] = channel.ThumbnailURL;
  json["title"] = channel.Title;
}

}  // namespace iaping
