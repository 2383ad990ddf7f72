// The parts of the upload reconciliation that read the upload service's
// listing: which upload status stands for a video, and whether the service
// holds it at all.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "apitypes/upload.h"
#include "base/clock.h"
#include "base/error.h"

namespace library {

// The periodic reconciliation runs at most this often.
inline constexpr base::Duration kReconcileUploadsInterval = std::chrono::hours(1);

// Of several uploads of one video, the one of the highest rank stands:
// "created" 1 up to "resync" 8 in workflow order, anything else 0.
int uploadStatusRank(const apitypes::UploadStatus& status);

// An upload in one of these statuses means the service holds the video:
// "received", "synchronizing", "synchronized", "processed".
bool isPresentUploadStatus(const apitypes::UploadStatus& status);

// One channel's listing as the verification reads it.
struct RemoteUploadIndex {
  // The standing status of each listed video: the highest rank, the later
  // upload on a tie.
  std::map<std::string, std::string> bestStatus;
  // Videos with at least one upload in a present status.
  std::set<std::string> present;
};

RemoteUploadIndex indexUploads(const std::vector<apitypes::Upload>& uploads);

// The log message for a failed listing; it names the HTTP status of a
// refused request.
std::string describeVessorListUploadsError(const base::Error& err);

}  // namespace library
