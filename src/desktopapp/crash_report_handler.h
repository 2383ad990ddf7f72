// The process logger's handler: every record goes to the text handler
// first, then, from warning up and while the user allows it, to crash
// reporting. The text handler's answer is what the logger sees; reporting
// never changes it.
#pragma once

#include <string>
#include <vector>

#include "base/log/handler.h"
#include "desktopapp/crash_reporting.h"

namespace desktopapp {

class CrashReportHandler final : public base::log::Handler {
 public:
  // `reporting` must outlive every logger made with this handler.
  CrashReportHandler(base::log::HandlerPtr next, CrashReporting& reporting);

  bool enabled(base::log::Level level) const override { return next_->enabled(level); }
  [[nodiscard]] base::Status handle(const base::log::Record& record) const override;
  base::log::HandlerPtr withAttrs(std::span<const base::log::Attr> attrs) const override;
  base::log::HandlerPtr withGroup(std::string_view name) const override;

 private:
  base::log::HandlerPtr next_;
  CrashReporting* reporting_;
  // Copied on every withAttrs and withGroup, so no handler changes once made.
  std::vector<base::log::Attr> attrs_;
  std::vector<std::string> groups_;
};

}  // namespace desktopapp
