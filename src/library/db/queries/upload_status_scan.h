// Reading the upload service's status text type from a database value.
#pragma once

#include "apitypes/upload_status.h"
#include "base/error.h"
#include "library/db/value.h"

namespace queries {

// Stores a text or a byte string read from a column into `status`; any
// other value fails with "unsupported scan type for UploadStatus: " and its
// type, leaving `status` as it was.
[[nodiscard]] base::Status Scan(apitypes::UploadStatus& status, const db::Value& src);

}  // namespace queries
