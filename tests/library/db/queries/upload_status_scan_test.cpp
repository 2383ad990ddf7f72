/*
 * Checks that an upload status is read from a text or blob database value, and that integers,
 * floats and null are refused with an error naming the type.
 */
#include "library/db/queries/upload_status_scan.h"

#include <gtest/gtest.h>

namespace queries {
namespace {

TEST(UploadStatusScanTest, takesTextAndBytes) {
  apitypes::UploadStatus status;
  ASSERT_TRUE(Scan(status, db::Value(std::string("received"))));
  EXPECT_EQ(status, apitypes::UploadStatusReceived);
  ASSERT_TRUE(Scan(status, db::Value::blob("processed")));
  EXPECT_EQ(status, apitypes::UploadStatusProcessed);
}

TEST(UploadStatusScanTest, refusesOtherValuesNamingTheirType) {
  apitypes::UploadStatus status = apitypes::UploadStatusCreated;
  for (auto [value, text] :
       {std::pair{db::Value(int64_t{3}), "unsupported scan type for UploadStatus: int64"},
        std::pair{db::Value(1.5), "unsupported scan type for UploadStatus: float64"},
        std::pair{db::Value(), "unsupported scan type for UploadStatus: <nil>"}}) {
    auto scanned = Scan(status, value);
    ASSERT_FALSE(scanned.has_value());
    EXPECT_EQ(scanned.error().text(), text);
  }
  // Three refused scans must leave the earlier value in place, so a failed read does not change
  // the status.
  EXPECT_EQ(status, apitypes::UploadStatusCreated);
}

}  // namespace
}  // namespace queries
