/*
 * Builds errors in layers and checks what can be found in them again: text, identity and typed
 * payload. Wrapping and joining compose the text while is and as look through the layers. Identity
 * belongs to the error object and the copies or members made from it, so equal text proves
 * nothing.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include <optional>

namespace base {
namespace {

const Error ErrNotFound{"not found"};
const Error ErrOther{"other"};

struct HttpStatus {
  int code;
};

TEST(ErrorTest, wrapPrefixesContextAndKeepsCause) {
  // Each wrap puts its context in front, so the outermost call's words come first and the original
  // text last.
  Error e = wrap(wrap(ErrNotFound, "reading row"), "failed to open database");
  EXPECT_EQ(e.text(), "failed to open database: reading row: not found");
  EXPECT_TRUE(is(e, ErrNotFound));
  EXPECT_FALSE(is(e, ErrOther));
}

TEST(ErrorTest, identityFoundThroughTwoWrapsAndAJoin) {
  Error inner = wrap(wrap(ErrNotFound, "a"), "b");
  Error joined = join({Error("first"), inner});
  // join separates its members with a line break, and the second one keeps the prefixes it had
  // gained from its own wraps.
  EXPECT_EQ(joined.text(), "first\nb: a: not found");
  EXPECT_TRUE(is(joined, ErrNotFound));
  EXPECT_TRUE(is(wrap(joined, "outer"), ErrNotFound));
}

TEST(ErrorTest, sameTextIsNotSameIdentity) {
  Error lookalike("not found");
  EXPECT_FALSE(is(lookalike, ErrNotFound));
  EXPECT_TRUE(is(ErrNotFound, ErrNotFound));
}

TEST(ErrorTest, withIdentityMatchesSentinelWithOwnText) {
  Error e = Error::withIdentity("missing: row 7", ErrNotFound);
  EXPECT_EQ(e.text(), "missing: row 7");
  EXPECT_TRUE(is(wrap(e, "x"), ErrNotFound));
  // A family member of a family member still resolves to the root.
  EXPECT_TRUE(is(Error::withIdentity("again", e), ErrNotFound));
}

TEST(ErrorTest, payloadFoundThroughChain) {
  Error e = wrap(Error::withPayload("bad status", HttpStatus{503}), "request");
  const HttpStatus* status = as<HttpStatus>(e);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->code, 503);
  // A payload is found by its exact type; asking for a type nobody attached gives null rather than
  // an error.
  EXPECT_EQ(as<int>(e), nullptr);
}

TEST(ErrorTest, attachKeepsIdentityAndAddsPayload) {
  // The sentinel is const, so attach has to return a new error and leave the shared one without a
  // payload.
  Error e = ErrNotFound.attach(HttpStatus{404});
  EXPECT_TRUE(is(e, ErrNotFound));
  EXPECT_EQ(as<HttpStatus>(e)->code, 404);
  EXPECT_EQ(e.text(), "not found");
}

// A family member keeps its identity reserved: once the original's last
// handle is gone, a new error (likely at the same address) must not match.
TEST(ErrorTest, identityOutlivesItsOriginalAndMatchesNoNewcomer) {
  // The optional lets the test destroy the original at a chosen moment while member lives on.
  std::optional<Error> original{Error("transient")};
  Error member = original->attach(HttpStatus{500});
  original.reset();
  for (int i = 0; i < 100; ++i) {
    Error newcomer("newcomer");
    EXPECT_FALSE(is(member, newcomer)) << "attempt " << i;
  }
}

TEST(ErrorTest, resultHelpers) {
  // is also takes a Result: it looks at the error if there is one, and a Result that holds a value
  // matches nothing.
  Result<int> r = fail(ErrNotFound);
  EXPECT_TRUE(is(r, ErrNotFound));
  Result<int> good = 3;
  EXPECT_FALSE(is(good, ErrNotFound));
}

}  // namespace
}  // namespace base
