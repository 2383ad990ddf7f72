/*
 * Converts an upload record from and to JSON, with the same eight keys in both directions.
 */
#include "apitypes/upload.h"

namespace apitypes {

void from_json(const base::Json& json, Upload& upload) {
  if (!base::expectObject(json)) return;
  // The status is read through a plain string that starts with the present text, so the record
  // keeps its status if readMember leaves the string alone. Any text is accepted, known status or
  // not.
  std::string status = upload.Status.text();
  base::readMember(json, "id", upload.ID);
  base::readMember(json, "created_at", upload.CreatedAt);
  base::readMember(json, "status", status);
  base::readMember(json, "channel_id", upload.ChannelID);
  base::readMember(json, "video_id", upload.VideoID);
  base::readMember(json, "storage_key", upload.StorageKey);
  base::readMember(json, "size", upload.Size);
  base::readMember(json, "checksum_sha256", upload.ChecksumSHA256);
  upload.Status = UploadStatus(std::move(status));
}

void to_json(base::Json& json, const Upload& upload) {
  // Whatever the value held before is replaced by a new object.
  json = base::Json::object();
  json["id"] = upload.ID;
  json["created_at"] = base::timeToJson(upload.CreatedAt);
  json["status"] = upload.Status.text();
  json["channel_id"] = upload.ChannelID;
  json["video_id"] = upload.VideoID;
  json["storage_key"] = upload.StorageKey;
  json["size"] = upload.Size;
  json["checksum_sha256"] = upload.ChecksumSHA256;
}

}  // namespace apitypes
