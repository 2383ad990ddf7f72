// Writes each record as one line of space-separated key=value pairs:
//
//   time=2026-03-23T11:12:38.750+01:00 level=INFO source=engine.cpp:42 msg="worker launched" worker_id=3
//
// "time" is local with milliseconds, "source" the calling file's base name
// and line, then the message, the bound attributes and the record's own, in
// order; group members are written as "group.key". Keys and values are
// quoted with escapes whenever they could otherwise be misread.
#pragma once

#include <memory>
#include <string>

#include "base/log/handler.h"
#include "base/log/writer.h"

namespace base::log {

class TextHandler final : public Handler {
 public:
  explicit TextHandler(std::shared_ptr<Writer> writer, Level minLevel = Level::info);

  bool enabled(Level level) const override { return level >= minLevel_; }
  [[nodiscard]] Status handle(const Record& record) const override;
  HandlerPtr withAttrs(std::span<const Attr> attrs) const override;
  HandlerPtr withGroup(std::string_view name) const override;

  // The line `handle` writes, line feed included.
  std::string format(const Record& record) const;

 private:
  std::shared_ptr<Writer> writer_;
  Level minLevel_;
  // The bound attributes, already written out (each with a leading space).
  std::string boundText_;
  // "group." for every open group, in order.
  std::string groupPrefix_;
};

}  // namespace base::log
