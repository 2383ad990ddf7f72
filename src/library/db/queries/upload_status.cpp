/*
 * Copies a column's text or bytes into value without checking them against known statuses; a
 * failed scan, SQL NULL included, keeps the old value.
 */
#include "library/db/queries/upload_status.h"

#include <fmt/format.h>

namespace queries {

base::Status UploadStatus::Scan(const db::Value& src) {
  switch (src.kind()) {
    case db::Value::Kind::text:
    case db::Value::Kind::blob:
      value = std::string(src.text());
      return base::ok();
    default:
      return base::fail(fmt::format("unsupported scan type for UploadStatus: {}", src.typeName()));
  }
}

}  // namespace queries
