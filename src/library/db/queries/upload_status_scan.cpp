/*
 * Builds the API type from a copy of the column's text or bytes; numbers and NULL fail with the
 * error text the member Scan uses.
 */
#include "library/db/queries/upload_status_scan.h"

#include <fmt/format.h>

namespace queries {

base::Status Scan(apitypes::UploadStatus& status, const db::Value& src) {
  switch (src.kind()) {
    case db::Value::Kind::text:
    case db::Value::Kind::blob:
      status = apitypes::UploadStatus(std::string(src.text()));
      return base::ok();
    default:
      return base::fail(fmt::format("unsupported scan type for UploadStatus: {}", src.typeName()));
  }
}

}  // namespace queries
