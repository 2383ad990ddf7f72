/*
 * Answers questions about one listing by scanning its records in order: each filter copies the
 * matches into a new vector, empty when none match.
 */
#include "vclient/uploads.h"

#include <algorithm>
#include <unordered_set>

namespace vclient {
namespace {

template <typename Predicate>
std::vector<apitypes::Upload> filtered(const std::vector<apitypes::Upload>& uploads, Predicate keep) {
  std::vector<apitypes::Upload> out;
  std::copy_if(uploads.begin(), uploads.end(), std::back_inserter(out), keep);
  return out;
}

}  // namespace

std::vector<std::string> Uploads::GetChannelIDs() const {
  std::vector<std::string> ids;
  // The set holds views into the strings of uploads_, which stay put during the loop; views into
  // ids could dangle when that vector grows.
  std::unordered_set<std::string_view> seen;
  for (const apitypes::Upload& upload : uploads_) {
    if (seen.insert(upload.ChannelID).second) ids.push_back(upload.ChannelID);
  }
  return ids;
}

std::vector<apitypes::Upload> Uploads::FilterByChannel(std::string_view channelID) const {
  return filtered(uploads_, [&](const apitypes::Upload& u) { return u.ChannelID == channelID; });
}

std::vector<apitypes::Upload> Uploads::FilterByStatus(const apitypes::UploadStatus& status) const {
  return filtered(uploads_, [&](const apitypes::Upload& u) { return u.Status == status; });
}

}  // namespace vclient
