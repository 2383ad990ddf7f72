// HTTP header fields in the order they were given or received. Names are
// compared without regard to letter case; repeated fields are kept, since
// some (Set-Cookie, Link) are meaningful only as separate lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace http {

struct HeaderField {
  std::string name;
  std::string value;
};

class Headers {
 public:
  Headers() = default;
  Headers(std::initializer_list<HeaderField> fields);

  // Appends a field, keeping earlier ones of the same name.
  void add(std::string name, std::string value);
  // Replaces every field of this name with one holding `value`.
  void set(std::string_view name, std::string value);
  void remove(std::string_view name);

  bool contains(std::string_view name) const;
  // The first field of this name.
  std::optional<std::string_view> get(std::string_view name) const;
  // Every field of this name, in order.
  std::vector<std::string_view> values(std::string_view name) const;

  const std::vector<HeaderField>& fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }
  size_t size() const { return fields_.size(); }
  void clear() { fields_.clear(); }

 private:
  std::vector<HeaderField> fields_;
};

// Case-insensitive comparison of header names (ASCII only, as HTTP defines).
bool sameHeaderName(std::string_view a, std::string_view b);

}  // namespace http
