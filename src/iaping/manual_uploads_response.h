// Uploads made by hand on the platform for a YouTube channel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json_members.h"

namespace iaping {

struct ManualUpload {
  std::string Name{};
  std::string ClaimID{};
};

struct ManualUploadsResponse {
  int64_t ManualUploadCount = 0;
  std::vector<ManualUpload> ManualUploads{};
};

void from_json(const base::Json& json, ManualUpload& upload);
void to_json(base::Json& json, const ManualUpload& upload);
void from_json(const base::Json& json, ManualUploadsResponse& response);
void to_json(base::Json& json, const ManualUploadsResponse& response);

}  // namespace iaping
