/*
 * Keeps header fields in one flat vector and finds them by linear scan, so order and duplicates
 * survive. All lookups and removals go through the same case-insensitive comparison. Lookups hand
 * out views into the stored strings, which callers must not use after the fields are changed or
 * destroyed.
 */
#include "base/http/headers.h"

#include <algorithm>

namespace http {

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool sameHeaderName(std::string_view a, std::string_view b) {
  // The sizes are compared first because this form of std::equal reads as many characters from b
  // as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

Headers::Headers(std::initializer_list<HeaderField> fields) : fields_(fields) {}

void Headers::add(std::string name, std::string value) {
  fields_.push_back({std::move(name), std::move(value)});
}

void Headers::set(std::string_view name, std::string value) {
  auto first = std::find_if(fields_.begin(), fields_.end(),
                            [&](const HeaderField& f) { return sameHeaderName(f.name, name); });
  if (first == fields_.end()) {
    fields_.push_back({std::string(name), std::move(value)});
    return;
  }
  // The first match keeps its place and its spelling. Setting "a" to 9 in A:1, B:2, a:3 leaves
  // A:9, B:2; the erase starts behind the first match so that it survives.
  first->value = std::move(value);
  fields_.erase(std::remove_if(std::next(first), fields_.end(),
                               [&](const HeaderField& f) { return sameHeaderName(f.name, name); }),
                fields_.end());
}

void Headers::remove(std::string_view name) {
  std::erase_if(fields_, [&](const HeaderField& f) { return sameHeaderName(f.name, name); });
}

bool Headers::contains(std::string_view name) const { return get(name).has_value(); }

std::optional<std::string_view> Headers::get(std::string_view name) const {
  for (const HeaderField& f : fields_) {
    if (sameHeaderName(f.name, name)) return f.value;
  }
  return std::nullopt;
}

std::vector<std::string_view> Headers::values(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const HeaderField& f : fields_) {
    if (sameHeaderName(f.name, name)) out.push_back(f.value);
  }
  return out;
}

}  // namespace http
