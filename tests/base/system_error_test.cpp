/*
 * Checks that an errno value becomes a lower-case message behind the operation's name, that the
 * code stays readable from the error, and that an unknown number still yields text.
 */
#include "base/system_error.h"

#include <errno.h>
#include <gtest/gtest.h>

namespace base {
namespace {

TEST(SystemErrorTest, textIsTheLowerCaseDescriptionWithTheOperation) {
  Error err = systemError("open /x", ENOENT);
  EXPECT_EQ(err.text(), "open /x: no such file or directory");
  ASSERT_NE(as<Errno>(err), nullptr);
  EXPECT_EQ(as<Errno>(err)->code, ENOENT);
  EXPECT_EQ(errnoText(EACCES), "permission denied");
}

TEST(SystemErrorTest, unknownErrnoStillGivesAText) { EXPECT_EQ(errnoText(99999), "errno 99999"); }

}  // namespace
}  // namespace base
