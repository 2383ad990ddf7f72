// The status of an upload record of the upload service.
//
// A text type: the service may send a status this program does not know,
// and it is kept as sent. The known values are listed in the order of the
// service's workflow.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace apitypes {

class UploadStatus {
 public:
  UploadStatus() = default;
  explicit UploadStatus(std::string text) : text_(std::move(text)) {}

  const std::string& text() const { return text_; }
  bool operator==(const UploadStatus&) const = default;

 private:
  std::string text_;
};

inline const UploadStatus UploadStatusCreated{"created"};
inline const UploadStatus UploadStatusReceiving{"receiving"};
inline const UploadStatus UploadStatusReceived{"received"};
inline const UploadStatus UploadStatusSynchronizing{"synchronizing"};
inline const UploadStatus UploadStatusSynchronized{"synchronized"};
inline const UploadStatus UploadStatusProcessed{"processed"};
inline const UploadStatus UploadStatusTerminated{"terminated"};
// The service asks for the video to be uploaded again.
inline const UploadStatus UploadStatusResync{"resync"};

// The known statuses in workflow order, "created" first and "resync" last.
inline const std::array<UploadStatus, 8> kUploadStatusesInWorkflowOrder{
    UploadStatusCreated,      UploadStatusReceiving, UploadStatusReceived,   UploadStatusSynchronizing,
    UploadStatusSynchronized, UploadStatusProcessed, UploadStatusTerminated, UploadStatusResync,
};

}  // namespace apitypes
