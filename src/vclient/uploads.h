// The upload records of one listing reply, in the order the service sent.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apitypes/upload.h"

namespace vclient {

class Uploads {
 public:
  Uploads() = default;
  explicit Uploads(std::vector<apitypes::Upload> uploads) : uploads_(std::move(uploads)) {}

  const std::vector<apitypes::Upload>& List() const { return uploads_; }

  // Each channel id once, in order of first appearance.
  std::vector<std::string> GetChannelIDs() const;

  std::vector<apitypes::Upload> FilterByChannel(std::string_view channelID) const;
  std::vector<apitypes::Upload> FilterByStatus(const apitypes::UploadStatus& status) const;

 private:
  std::vector<apitypes::Upload> uploads_;
};

}  // namespace vclient
