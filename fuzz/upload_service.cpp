// Replies of the upload service: the listing of a channel's upload records,
// and what the program reads from it.
#include <cstdint>
#include <string_view>

#include "apitypes/upload.h"
#include "base/json_members.h"
#include "base/time_text.h"
#include "support/check.h"
#include "vclient/api_error.h"
#include "vclient/uploads.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto listing = base::decodeJson<apitypes::ListResponse<apitypes::Upload>>(body);
  if (listing) {
    vclient::Uploads uploads(listing->Data);
    auto channels = uploads.GetChannelIDs();
    size_t total = 0;
    for (const std::string& channel : channels) total += uploads.FilterByChannel(channel).size();
    fuzz::require(total == uploads.List().size(), "every upload belongs to one listed channel");
    for (const auto& status : apitypes::kUploadStatusesInWorkflowOrder) (void)uploads.FilterByStatus(status);
    for (const apitypes::Upload& upload : uploads.List()) (void)base::formatRfc3339(upload.CreatedAt);
  }
  // A refusal quotes the body it came with.
  (void)vclient::makeAPIError({"GET", "/uploads/UC1/", 500, std::string(body)}).text();
  return 0;
}
