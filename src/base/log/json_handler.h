// Writes each record as one JSON object on a line of its own:
//
//   {"time":"2026-03-23T11:12:38+01:00","level":"INFO","msg":"zentriupdate
//   started","app":"zentriupdate","pid":42}
//
// "time" is local with whole seconds, then the level's name, the message,
// the bound attributes and the record's own, in order. Texts and errors are
// strings, numbers and booleans stay JSON numbers and booleans, durations
// are whole nanoseconds, times are strings with up to nine fraction digits,
// lists are arrays and groups nested objects. No source is written.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/log/handler.h"
#include "base/log/writer.h"

namespace base::log {

class JsonHandler final : public Handler {
 public:
  explicit JsonHandler(std::shared_ptr<Writer> writer, Level minLevel = Level::info);

  bool enabled(Level level) const override { return level >= minLevel_; }
  [[nodiscard]] Status handle(const Record& record) const override;
  HandlerPtr withAttrs(std::span<const Attr> attrs) const override;
  HandlerPtr withGroup(std::string_view name) const override;

  // The line `handle` writes, line feed included.
  std::string format(const Record& record) const;

 private:
  std::shared_ptr<Writer> writer_;
  Level minLevel_;
  // The bound attributes as members, with the groups opened so far left
  // open; `boundNeedsComma_` says whether the next member needs a comma.
  std::string boundText_;
  bool boundNeedsComma_ = true;
  int openGroups_ = 0;
  // Groups named but not yet opened: a group appears only once something
  // is written into it.
  std::vector<std::string> pendingGroups_;
};

}  // namespace base::log
