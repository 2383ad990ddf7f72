/*
 * Sends each record to the next handler and then to crash reporting. attrs_ and groups_ repeat
 * what next_ was given through withAttrs and withGroup, because captureRecord needs them passed
 * along with the record.
 */
#include "desktopapp/crash_report_handler.h"

#include <cassert>

namespace desktopapp {

CrashReportHandler::CrashReportHandler(base::log::HandlerPtr next, CrashReporting& reporting)
    : next_(std::move(next)), reporting_(&reporting) {
  assert(next_);
}

base::Status CrashReportHandler::handle(const base::log::Record& record) const {
  base::Status written = next_->handle(record);
  reporting_->captureRecord(record, attrs_, groups_);
  return written;
}

base::log::HandlerPtr CrashReportHandler::withAttrs(std::span<const base::log::Attr> attrs) const {
  auto copy = std::make_shared<CrashReportHandler>(next_->withAttrs(attrs), *reporting_);
  copy->attrs_ = attrs_;
  copy->attrs_.insert(copy->attrs_.end(), attrs.begin(), attrs.end());
  copy->groups_ = groups_;
  return copy;
}

base::log::HandlerPtr CrashReportHandler::withGroup(std::string_view name) const {
  auto copy = std::make_shared<CrashReportHandler>(next_->withGroup(name), *reporting_);
  copy->attrs_ = attrs_;
  copy->groups_ = groups_;
  // An empty name adds no level; as a group it would put a stray "." into the names of the extras.
  if (!name.empty()) copy->groups_.emplace_back(name);
  return copy;
}

}  // namespace desktopapp
