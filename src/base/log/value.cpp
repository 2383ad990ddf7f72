/*
 * Builds the group and lazy kinds of Value, resolves lazy ones, and defines text form and
 * equality. Groups and computations sit behind shared pointers to const data, so copies of a Value
 * share them. The index numbers used here are positions in `data_` and must stay in step with
 * Kind, since kind() is a plain cast of the variant's index.
 */
#include "base/log/value.h"

#include <fmt/format.h>

#include <cassert>
#include <exception>
#include <ostream>

#include "base/log/duration_text.h"
#include "base/time_text.h"

namespace base::log {
namespace {

// A lazy value that yields lazy values forever must not hang the logger.
constexpr int kMaxResolveSteps = 100;

// A signed and an unsigned integer can be equal, as 3 and 3u are. The sign is tested before the
// cast because -1 would otherwise become 18446744073709551615 and match that unsigned value.
bool integersEqual(const Value& a, const Value& b) {
  auto isInteger = [](const Value& v) {
    return v.kind() == Value::Kind::int64 || v.kind() == Value::Kind::uint64;
  };
  if (!isInteger(a) || !isInteger(b)) return false;
  if (a.kind() == b.kind()) {
    return a.kind() == Value::Kind::int64 ? a.int64() == b.int64() : a.uint64() == b.uint64();
  }
  const Value& s = a.kind() == Value::Kind::int64 ? a : b;
  const Value& u = a.kind() == Value::Kind::int64 ? b : a;
  return s.int64() >= 0 && static_cast<std::uint64_t>(s.int64()) == u.uint64();
}

// Nested groups recurse through toString(), giving for example "[a=1 b=[c=2]]".
void appendGroupText(std::string& out, const std::vector<Attr>& attrs) {
  out.push_back('[');
  for (std::size_t i = 0; i < attrs.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out.append(attrs[i].key).push_back('=');
    out.append(attrs[i].value.toString());
  }
  out.push_back(']');
}

}  // namespace

Value Value::group(std::vector<Attr> attrs) {
  Value v;
  v.data_.emplace<9>(std::make_shared<const std::vector<Attr>>(std::move(attrs)));
  return v;
}

Value Value::lazy(Compute compute) {
  assert(compute);
  Value v;
  v.data_.emplace<10>(std::make_shared<const Compute>(std::move(compute)));
  return v;
}

const std::vector<Attr>& Value::groupAttrs() const { return *std::get<9>(data_); }

Value Value::resolve() const {
  if (kind() != Kind::lazy) return *this;
  Value current = *this;
  for (int step = 0; step < kMaxResolveSteps && current.kind() == Kind::lazy; ++step) {
    try {
      // The call returns before the assignment replaces `current`, so the computation stays alive
      // while it runs.
      current = (*std::get<10>(current.data_))();
    } catch (const std::exception& e) {
      return Value(fmt::format("!ERROR: log value failed: {}", e.what()));
    } catch (...) {
      return Value("!ERROR: log value failed");
    }
  }
  // Reached with a lazy value only after 100 computations that each gave another lazy one.
  if (current.kind() == Kind::lazy) return Value("!ERROR: log value did not resolve");
  return current;
}

std::string Value::toString() const {
  std::string out;
  switch (kind()) {
    case Kind::text:
      return text();
    case Kind::int64:
      return fmt::format("{}", int64());
    case Kind::uint64:
      return fmt::format("{}", uint64());
    case Kind::float64:
      return fmt::format("{}", float64());
    case Kind::boolean:
      return boolean() ? "true" : "false";
    case Kind::duration:
      return durationText(duration());
    case Kind::time:
      return formatRfc3339Local(time(), TimeFraction::kMillis);
    case Kind::error:
      return error().text();
    case Kind::list:
      return fmt::format("[{}]", fmt::join(list(), " "));
    case Kind::group:
      appendGroupText(out, groupAttrs());
      return out;
    case Kind::lazy:
      // resolve() does not return a lazy value, so this recurses just once.
      return resolve().toString();
  }
  return out;
}

bool operator==(const Value& a, const Value& b) {
  // Comes before the kind check, which would reject an int64 5 against a uint64 5. A float64 5.0
  // still differs from both.
  if (integersEqual(a, b)) return true;
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::text:
      return a.text() == b.text();
    case Value::Kind::int64:
    case Value::Kind::uint64:
      return false;  // integersEqual decided
    case Value::Kind::float64:
      // NaN is unequal to itself, so a value holding it differs even from its own copy.
      return a.float64() == b.float64();
    case Value::Kind::boolean:
      return a.boolean() == b.boolean();
    case Value::Kind::duration:
      return a.duration() == b.duration();
    case Value::Kind::time:
      return a.time() == b.time();
    case Value::Kind::error:
      return a.error().text() == b.error().text();
    case Value::Kind::list:
      return a.list() == b.list();
    case Value::Kind::group:
      return a.groupAttrs() == b.groupAttrs();
    case Value::Kind::lazy:
      // Compares pointers and runs nothing: copies of one lazy value are equal, two built
      // separately from the same function are not.
      return std::get<10>(a.data_) == std::get<10>(b.data_);
  }
  return false;
}

void PrintTo(const Value& value, std::ostream* os) { *os << value.toString(); }

}  // namespace base::log
