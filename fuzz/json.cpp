// The one reader of peers' JSON. Whatever the bytes, what it gives holds
// only valid UTF-8, nests no deeper than its limit, writes out without
// error and reads back the same; a text the strict parser takes whole is
// read exactly as that parser reads it.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_parse.h"
#include "support/check.h"

namespace {

template <typename J>
int depthOf(const J& value) {
  int deepest = 0;
  if (value.is_structured()) {
    for (const auto& item : value) deepest = std::max(deepest, depthOf(item));
    return deepest + 1;
  }
  return 0;
}

template <typename J>
void check(const base::Result<J>& parsed) {
  if (!parsed) return;
  fuzz::require(depthOf(*parsed) <= base::kMaxJsonDepth, "nothing nests deeper than the limit");
  std::string written;
  try {
    written = parsed->dump();
  } catch (const std::exception&) {
    fuzz::require(false, "every text read is valid UTF-8");
  }
  auto again = base::parseJson(written);
  fuzz::require(again.has_value() && *again == base::Json::parse(written), "a written value reads back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = base::parseJson(text);
  check(parsed);
  check(base::parseOrderedJson(text));

  base::Json strict = base::Json::parse(text, nullptr, false);
  if (!strict.is_discarded() && depthOf(strict) <= base::kMaxJsonDepth) {
    fuzz::require(parsed.has_value() && *parsed == strict, "valid JSON reads as the strict parser reads it");
  }
  return 0;
}
