/*
 * Maps the manual uploads reply and its entries to and from JSON, the reply's functions relying on
 * the entry's for each list element.
 */
#include "iaping/manual_uploads_response.h"

namespace iaping {

void from_json(const base::Json& json, ManualUpload& upload) {
  if (!base::expectObject(json)) return;
  base::readMember(json, "name", upload.Name);
  base::readMember(json, "claim_id", upload.ClaimID);
}

void to_json(base::Json& json, const ManualUpload& upload) {
  json = base::Json::object();
  json["name"] = upload.Name;
  json["claim_id"] = upload.ClaimID;
}

void from_json(const base::Json& json, ManualUploadsResponse& response) {
  if (!base::expectObject(json)) return;
  // The count is taken as sent, not computed from the list, so the two may differ.
  base::readMember(json, "manual_upload_count", response.ManualUploadCount);
  base::readMember(json, "manual_uploads", response.ManualUploads);
}

void to_json(base::Json& json, const ManualUploadsResponse& response) {
  json = base::Json::object();
  json["manual_upload_count"] = response.ManualUploadCount;
  // Starting from an array makes an empty list come out as [] and not null.
  base::Json uploads = base::Json::array();
  for (const ManualUpload& upload : response.ManualUploads) uploads.push_back(upload);
  json["manual_uploads"] = std::move(uploads);
}

}  // namespace iaping
