// One upload record of the upload service, and its listing reply.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apitypes/upload_status.h"
#include "base/json_members.h"
#include "base/time_text.h"

namespace apitypes {

struct Upload {
  int32_t ID = 0;
  base::ZonedTime CreatedAt{};
  UploadStatus Status{};
  std::string ChannelID{};  // the YouTube channel id
  std::string VideoID{};    // the YouTube video id
  std::string StorageKey{};
  int64_t Size = 0;
  std::string ChecksumSHA256{};

  const std::string& String() const { return VideoID; }
};

void from_json(const base::Json& json, Upload& upload);
void to_json(base::Json& json, const Upload& upload);

// A listing reply: {"data": [...]}.
template <typename T>
struct ListResponse {
  std::vector<T> Data{};
};

template <typename T>
void from_json(const base::Json& json, ListResponse<T>& response) {
  if (!base::expectObject(json)) return;
  base::readMember(json, "data", response.Data);
}

template <typename T>
void to_json(base::Json& json, const ListResponse<T>& response) {
  json = base::Json::object();
  base::Json items = base::Json::array();
  for (const T& item : response.Data) items.push_back(item);
  json["data"] = std::move(items);
}

}  // namespace apitypes
