/*
 * Checks the error form that adds a prefix and a recorded stack to a plain error. Wrapping again
 * must reuse the form and its first stack, the original cause must stay findable, and success
 * values must pass through as success.
 */
#include "corvel/errors/errors.h"

#include <gtest/gtest.h>

namespace corvel::errors {
namespace {

const base::Error ErrSample{"sample failure"};

TEST(CorvelErrorsTest, prefixPutsTextInFrontAndKeepsTheCause) {
  base::Error once = Prefix("P", ErrSample);
  EXPECT_EQ(once.text(), "P: sample failure");
  EXPECT_TRUE(base::is(once, ErrSample));

  base::Error twice = Prefix("Q", once);
  EXPECT_EQ(twice.text(), "Q: P: sample failure");
  EXPECT_TRUE(base::is(twice, ErrSample));
  ASSERT_NE(traceOf(twice), nullptr);
  // Prefixes gather in one record, newest first, instead of nesting a second form around the
  // first.
  EXPECT_EQ(traceOf(twice)->prefix, "Q: P");
}

TEST(CorvelErrorsTest, absentValuesGiveNoError) {
  // A successful result goes in and comes out successful, so callers can wrap a result without
  // testing it first.
  EXPECT_TRUE(Err(base::ok()).has_value());
  EXPECT_TRUE(Prefix("P", base::ok()).has_value());
  EXPECT_TRUE(Wrap(base::ok()).has_value());
}

TEST(CorvelErrorsTest, wrappingTheSharedFormReturnsItUnchanged) {
  base::Error first = Wrap(ErrSample);
  base::Error again = Wrap(first);
  // Identity is compared here, not just text: no second wrapper may be created.
  EXPECT_TRUE(again.sameAs(first));
  EXPECT_TRUE(Err(first).sameAs(first));
  EXPECT_EQ(traceOf(again)->frames, traceOf(first)->frames);
  EXPECT_EQ(first.text(), "sample failure");
}

TEST(CorvelErrorsTest, prefixKeepsTheFirstStack) {
  base::Error first = Err("deep failure");
  base::Error prefixed = Prefix("outer", first);
  EXPECT_EQ(traceOf(prefixed)->frames, traceOf(first)->frames);
}

TEST(CorvelErrorsTest, errFormatsItsText) {
  base::Error err = Err("invalid data length {}", 33);
  EXPECT_EQ(err.text(), "invalid data length 33");
  EXPECT_TRUE(hasForm(err));
}

TEST(CorvelErrorsTest, detailedFormShowsTheRecordedStack) {
  base::Error err = Err("with stack");
  std::string text = detailed(err);
  EXPECT_TRUE(text.starts_with("with stack\n\t"));
  EXPECT_FALSE(traceOf(err)->frames->empty());
  // An error without a recorded stack gives its text alone.
  EXPECT_EQ(detailed(base::Error("plain")), "plain");
}

}  // namespace
}  // namespace corvel::errors
