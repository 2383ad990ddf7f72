/*
 * Passes calls on to the handlers in handlers_, in order. withAttrs and withGroup derive a new
 * handler from each and wrap the results in a new FanoutHandler, leaving this one unchanged.
 */
#include "base/log/fanout_handler.h"

#include <cassert>

namespace base::log {

FanoutHandler::FanoutHandler(std::vector<HandlerPtr> handlers) : handlers_(std::move(handlers)) {
  // Handlers must not be null, since the methods below dereference them without a check.
  for ([[maybe_unused]] const HandlerPtr& h : handlers_) assert(h);
}

bool FanoutHandler::enabled(Level level) const {
  for (const HandlerPtr& h : handlers_) {
    if (h->enabled(level)) return true;
  }
  return false;
}

Status FanoutHandler::handle(const Record& record) const {
  std::vector<Error> failures;
  for (const HandlerPtr& h : handlers_) {
    // The fanout's own enabled is true when just one handler accepts the level, so each must be
    // asked again here.
    if (!h->enabled(record.level)) continue;
    if (Status st = h->handle(record); !st) failures.push_back(std::move(st.error()));
  }
  if (failures.empty()) return ok();
  return fail(join(std::move(failures)));
}

HandlerPtr FanoutHandler::withAttrs(std::span<const Attr> attrs) const {
  std::vector<HandlerPtr> derived;
  derived.reserve(handlers_.size());
  for (const HandlerPtr& h : handlers_) derived.push_back(h->withAttrs(attrs));
  return std::make_shared<FanoutHandler>(std::move(derived));
}

HandlerPtr FanoutHandler::withGroup(std::string_view name) const {
  std::vector<HandlerPtr> derived;
  derived.reserve(handlers_.size());
  for (const HandlerPtr& h : handlers_) derived.push_back(h->withGroup(name));
  return std::make_shared<FanoutHandler>(std::move(derived));
}

}  // namespace base::log
