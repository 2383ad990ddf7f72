/*
 * Copies each record into an owned CapturedRecord and appends it to a store that derived handlers
 * share through store_. withAttrs and withGroup change only the new copy's bound attributes or key
 * prefix, so records handled by a derived handler also show up in the queries of the one it came
 * from. The store's mutex guards the list, and queries return copies that later records or clear
 * cannot change.
 */
#include "base/log/capturing_handler.h"

namespace base::log {

const Value* CapturedRecord::attr(std::string_view key) const {
  auto it = attrs.find(key);
  return it == attrs.end() ? nullptr : &it->second;
}

std::string CapturedRecord::text(std::string_view key) const {
  const Value* value = attr(key);
  return value ? value->toString() : std::string();
}

CapturingHandler::CapturingHandler(Level minLevel) : store_(std::make_shared<Store>()), minLevel_(minLevel) {}

Status CapturingHandler::handle(const Record& record) const {
  CapturedRecord captured{
      .time = record.time,
      .level = record.level,
      .message = std::string(record.message),
      .attrs = {},
      .source = record.source,
  };
  // Bound attributes go in first, so a record's own attribute with the same full key replaces the
  // bound one.
  for (const Attr& attr : bound_) captured.attrs.insert_or_assign(attr.key, attr.value);
  std::string keyPrefix = groupPrefix_;
  forEachFlattened(record.attrs, keyPrefix, [&](std::string_view key, const Value& value) {
    captured.attrs.insert_or_assign(std::string(key), value);
  });

  // The record is complete before the lock is taken, so the lock covers only the append.
  std::lock_guard lock(store_->mu);
  store_->records.push_back(std::move(captured));
  return ok();
}

HandlerPtr CapturingHandler::withAttrs(std::span<const Attr> attrs) const {
  auto copy = std::make_shared<CapturingHandler>(*this);
  // Keys take the prefix in force now: under group "a", "k" is bound as "a.k", and a group opened
  // later does not move it.
  std::string keyPrefix = groupPrefix_;
  forEachFlattened(attrs, keyPrefix, [&](std::string_view key, const Value& value) {
    copy->bound_.push_back(Attr{std::string(key), value});
  });
  return copy;
}

HandlerPtr CapturingHandler::withGroup(std::string_view name) const {
  auto copy = std::make_shared<CapturingHandler>(*this);
  if (!name.empty()) copy->groupPrefix_.append(name).push_back('.');
  return copy;
}

std::vector<CapturedRecord> CapturingHandler::records() const {
  std::lock_guard lock(store_->mu);
  return store_->records;
}

std::optional<CapturedRecord> CapturingHandler::find(std::string_view message) const {
  std::lock_guard lock(store_->mu);
  for (const CapturedRecord& r : store_->records) {
    if (r.message == message) return r;
  }
  return std::nullopt;
}

std::vector<CapturedRecord> CapturingHandler::findAll(std::string_view message) const {
  std::vector<CapturedRecord> found;
  std::lock_guard lock(store_->mu);
  for (const CapturedRecord& r : store_->records) {
    if (r.message == message) found.push_back(r);
  }
  return found;
}

void CapturingHandler::clear() {
  // Declared before the lock, so it is destroyed after the mutex is released and the old records
  // are freed outside it.
  std::vector<CapturedRecord> dropped;
  std::lock_guard lock(store_->mu);
  dropped.swap(store_->records);
}

}  // namespace base::log
