// Offers every record to several handlers in order; each applies its own
// level. With no handlers nothing is written.
#pragma once

#include <vector>

#include "base/log/handler.h"

namespace base::log {

class FanoutHandler final : public Handler {
 public:
  explicit FanoutHandler(std::vector<HandlerPtr> handlers);

  bool enabled(Level level) const override;
  // Every accepting handler gets the record, even after one failed; the
  // failures come back joined.
  [[nodiscard]] Status handle(const Record& record) const override;
  HandlerPtr withAttrs(std::span<const Attr> attrs) const override;
  HandlerPtr withGroup(std::string_view name) const override;

 private:
  std::vector<HandlerPtr> handlers_;
};

}  // namespace base::log
