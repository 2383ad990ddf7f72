/*
 * Checks the Scan method of the status type itself: text and blob values are stored as a plain
 * string, other kinds give an error that names their type.
 */
#include "library/db/queries/upload_status.h"

#include <gtest/gtest.h>

namespace queries {
namespace {

TEST(UploadStatusTest, scanTakesTextAndBytes) {
  UploadStatus status;
  ASSERT_TRUE(status.Scan(db::Value(std::string("received"))));
  EXPECT_EQ(status.value, "received");
  ASSERT_TRUE(status.Scan(db::Value::blob("processed")));
  EXPECT_EQ(status.value, "processed");
}

TEST(UploadStatusTest, scanRefusesOtherValuesNamingTheirType) {
  UploadStatus status{"created"};
  for (auto [value, text] :
       {std::pair{db::Value(int64_t{3}), "unsupported scan type for UploadStatus: int64"},
        std::pair{db::Value(1.5), "unsupported scan type for UploadStatus: float64"},
        std::pair{db::Value(), "unsupported scan type for UploadStatus: <nil>"}}) {
    auto scanned = status.Scan(value);
    ASSERT_FALSE(scanned.has_value());
    EXPECT_EQ(scanned.error().text(), text);
  }
  // The value set before the loop is still there, so a refused scan writes nothing.
  EXPECT_EQ(status.value, "created");
}

}  // namespace
}  // namespace queries
