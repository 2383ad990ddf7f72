// The status of a record of the upload service, as text.
#pragma once

#include <compare>
#include <string>

#include "base/error.h"
#include "library/db/value.h"

namespace queries {

struct UploadStatus {
  std::string value;

  // Takes a text or a byte string read from a column; any other value
  // fails with "unsupported scan type for UploadStatus: " and its type.
  [[nodiscard]] base::Status Scan(const db::Value& src);

  auto operator<=>(const UploadStatus&) const = default;
};

}  // namespace queries
