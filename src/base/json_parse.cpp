#include "base/json_parse.h"

#include <optional>
#include <string>

namespace base {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
constexpr std::string_view kReplacementEscape = "\\ufffd";

bool inRange(unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; }

// The length of the well-formed UTF-8 sequence that starts at `i` (a byte of
// 0x80 or more), or 0 when none does.
size_t sequenceLength(std::string_view text, size_t i) {
  auto at = [&](size_t k) -> unsigned char { return i + k < text.size() ? text[i + k] : 0; };
  unsigned char lead = at(0);
  auto tail = [&](size_t k) { return inRange(at(k), 0x80, 0xBF); };
  if (inRange(lead, 0xC2, 0xDF)) return tail(1) ? 2 : 0;
  if (inRange(lead, 0xE0, 0xEF)) {
    unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return inRange(at(1), low, high) && tail(2) ? 3 : 0;
  }
  if (inRange(lead, 0xF0, 0xF4)) {
    unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return inRange(at(1), low, high) && tail(2) && tail(3) ? 4 : 0;
  }
  return 0;
}

// The code unit of a "\uXXXX" escape starting at `i`, if there is one.
std::optional<unsigned> escapedUnit(std::string_view text, size_t i) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    char c = text[k];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    unit = unit * 16 + digit;
  }
  return unit;
}

bool isHighSurrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A copy of the text that is made only once something must be replaced.
class Repair {
 public:
  explicit Repair(std::string_view text) : text_(text) {}

  void replace(size_t from, size_t to, std::string_view with) {
    out_.append(text_.substr(copied_, from - copied_)).append(with);
    copied_ = to;
    changed_ = true;
  }

  std::optional<std::string> result() {
    if (!changed_) return std::nullopt;
    out_.append(text_.substr(copied_));
    return std::move(out_);
  }

 private:
  std::string_view text_;
  std::string out_;
  size_t copied_ = 0;
  bool changed_ = false;
};

// The text with ill-formed UTF-8 and lone surrogate escapes replaced, or
// nothing when it has none. Escapes are only looked at inside strings.
std::optional<std::string> repaired(std::string_view text) {
  Repair repair(text);
  bool inString = false;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = text[i];
    if (c >= 0x80) {
      size_t length = sequenceLength(text, i);
      if (length == 0) {
        repair.replace(i, i + 1, kReplacement);
        length = 1;
      }
      i += length;
    } else if (c == '"') {
      inString = !inString;
      ++i;
    } else if (c != '\\' || !inString) {
      ++i;
    } else if (auto unit = escapedUnit(text, i)) {
      bool paired =
          isHighSurrogate(*unit) && escapedUnit(text, i + 6).transform(isLowSurrogate).value_or(false);
      if (paired) {
        i += 12;
      } else {
        if (isHighSurrogate(*unit) || isLowSurrogate(*unit)) repair.replace(i, i + 6, kReplacementEscape);
        i += 6;
      }
    } else {
      i += 2;  // any other escape, including \" and \\ (the parser checks it)
    }
  }
  return repair.result();
}

// Builds the value as the library's own parser does, refusing to open an
// array or object past the depth limit.
template <typename JsonT>
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<JsonT> {
 public:
  using Base = nlohmann::detail::json_sax_dom_parser<JsonT>;
  explicit DepthLimitedBuilder(JsonT& root) : Base(root, true) {}

  bool start_object(std::size_t elements) { return enter() && Base::start_object(elements); }
  bool start_array(std::size_t elements) { return enter() && Base::start_array(elements); }
  bool end_object() {
    --depth_;
    return Base::end_object();
  }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }

  bool tooDeep() const { return tooDeep_; }

 private:
  bool enter() {
    if (++depth_ <= kMaxJsonDepth) return true;
    tooDeep_ = true;
    return false;
  }

  int depth_ = 0;
  bool tooDeep_ = false;
};

template <typename JsonT>
Result<JsonT> parseAs(std::string_view text) {
  std::optional<std::string> fixed = repaired(text);
  std::string_view input = fixed ? std::string_view(*fixed) : text;
  JsonT value;
  DepthLimitedBuilder<JsonT> builder(value);
  try {
    if (!JsonT::sax_parse(input, &builder)) {
      return fail(builder.tooDeep() ? ErrJsonTooDeep : Error("the JSON parser stopped early"));
    }
  } catch (const typename JsonT::exception& e) {
    return fail(Error(e.what()));
  }
  return value;
}

}  // namespace

Result<Json> parseJson(std::string_view text) { return parseAs<Json>(text); }

Result<OrderedJson> parseOrderedJson(std::string_view text) { return parseAs<OrderedJson>(text); }

}  // namespace base
