// A handler for tests: keeps every record it is given, with its level,
// message, attributes by key and the calling place, and finds them by
// message. Loggers derived with `with` and `withGroup` keep their records in
// the same place, so a test asks the handler it made.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "base/log/handler.h"

namespace base::log {

struct CapturedRecord {
  TimePoint time;
  Level level = Level::info;
  std::string message;
  // Bound attributes and the record's own, groups flattened to
  // "group.key". A key given twice keeps its last value.
  std::map<std::string, Value, std::less<>> attrs;
  std::source_location source;

  bool has(std::string_view key) const { return attrs.find(key) != attrs.end(); }
  // The attribute's value, or nullptr.
  const Value* attr(std::string_view key) const;
  // The attribute's text form ("" when absent), for short assertions.
  std::string text(std::string_view key) const;
};

class CapturingHandler final : public Handler {
 public:
  explicit CapturingHandler(Level minLevel = Level::debug);

  bool enabled(Level level) const override { return level >= minLevel_; }
  [[nodiscard]] Status handle(const Record& record) const override;
  HandlerPtr withAttrs(std::span<const Attr> attrs) const override;
  HandlerPtr withGroup(std::string_view name) const override;

  // Everything captured so far, oldest first.
  std::vector<CapturedRecord> records() const;
  // The first record with this message, if any.
  std::optional<CapturedRecord> find(std::string_view message) const;
  // Every record with this message, oldest first.
  std::vector<CapturedRecord> findAll(std::string_view message) const;
  void clear();

 private:
  struct Store {
    mutable std::mutex mu;
    std::vector<CapturedRecord> records;
  };

  std::shared_ptr<Store> store_;
  Level minLevel_;
  // Bound attributes with their keys already qualified by their groups.
  std::vector<Attr> bound_;
  std::string groupPrefix_;
};

}  // namespace base::log
