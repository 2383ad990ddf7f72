// Replies of the platform's sync API: the {"success", "error", "data"}
// envelope around the record of one of the calls, and the error it stands
// for. The first byte picks the call.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_members.h"
#include "iaping/base_response.h"
#include "iaping/channel_records.h"
#include "iaping/manual_uploads_response.h"
#include "iaping/synced_video.h"

namespace {

template <typename T>
void decodeEnvelope(std::string_view body) {
  auto envelope = base::decodeJson<iaping::BaseResponse<T>>(body);
  if (!envelope) return;
  (void)envelope->IsSuccess();
  if (auto data = envelope->GetData(); !data) (void)data.error().text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 6) {
    case 0:
      decodeEnvelope<std::vector<iaping::SyncedVideo>>(body);
      break;
    case 1:
      decodeEnvelope<std::vector<iaping::ZentrisyncChannel>>(body);
      break;
    case 2:
      decodeEnvelope<std::vector<iaping::UnconnectedChannel>>(body);
      break;
    case 3:
      decodeEnvelope<iaping::ManualUploadsResponse>(body);
      break;
    case 4:
      decodeEnvelope<std::string>(body);
      break;
    default:
      decodeEnvelope<base::Json>(body);
      break;
  }
  return 0;
}
