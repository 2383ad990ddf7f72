/*
 * Writes each record as one JSON object on its own line. withAttrs renders bound attributes once
 * into boundText_, which format inserts after the message and before the record's own attributes.
 * Groups wait in pendingGroups_ until something is written inside them, so no empty object
 * appears. openGroups_ counts the braces that boundText_ leaves open for format to close.
 */
#include "base/log/json_handler.h"

#include <fmt/format.h>

#include <cassert>
#include <cmath>
#include <iterator>

#include "base/log/escape.h"
#include "base/time_text.h"

namespace base::log {
namespace {

// True when writing `attrs` puts at least one member into the object.
bool writesAnything(std::span<const Attr> attrs) {
  for (const Attr& attr : attrs) {
    Value storage;
    const Value& value = resolved(attr.value, storage);
    // This test must match the one in appendMembers, or callers would open groups that stay empty.
    if (attr.key.empty() && value.isEmpty()) continue;
    // A group counts only when something inside it is written: if "a" holds only an empty group
    // "b", both are dropped.
    if (value.kind() != Value::Kind::group || writesAnything(value.groupAttrs())) return true;
  }
  return false;
}

void appendNumber(std::string& out, double number) {
  // JSON has no literals for NaN and the infinities, so they are written as strings.
  if (std::isnan(number)) {
    out += "\"NaN\"";
  } else if (std::isinf(number)) {
    out += number > 0 ? "\"+Inf\"" : "\"-Inf\"";
  } else {
    fmt::format_to(std::back_inserter(out), "{}", number);
  }
}

void appendMembers(std::string& out, bool& needsComma, std::span<const Attr> attrs);

void appendKey(std::string& out, bool& needsComma, std::string_view key) {
  // The comma is written with the key that follows it, so a skipped attribute leaves none behind.
  if (needsComma) out.push_back(',');
  needsComma = true;
  appendJsonString(out, key);
  out.push_back(':');
}

void appendJsonValue(std::string& out, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::text:
      appendJsonString(out, value.text());
      return;
    case Value::Kind::int64:
      fmt::format_to(std::back_inserter(out), "{}", value.int64());
      return;
    case Value::Kind::uint64:
      fmt::format_to(std::back_inserter(out), "{}", value.uint64());
      return;
    case Value::Kind::float64:
      appendNumber(out, value.float64());
      return;
    case Value::Kind::boolean:
      out += value.boolean() ? "true" : "false";
      return;
    case Value::Kind::duration:
      // The bare count as an integer; appendDuration reads the same count as nanoseconds.
      fmt::format_to(std::back_inserter(out), "{}", value.duration().count());
      return;
    case Value::Kind::time:
      out.push_back('"');
      out += formatRfc3339Local(value.time(), TimeFraction::kNanos);
      out.push_back('"');
      return;
    case Value::Kind::error:
      appendJsonString(out, value.error().text());
      return;
    case Value::Kind::list:
      out.push_back('[');
      for (std::size_t i = 0; i < value.list().size(); ++i) {
        if (i > 0) out.push_back(',');
        appendJsonString(out, value.list()[i]);
      }
      out.push_back(']');
      return;
    case Value::Kind::group: {
      out.push_back('{');
      // The new object has no member yet, so it needs its own flag; the outer flag was set when
      // this value's key was written.
      bool needsComma = false;
      appendMembers(out, needsComma, value.groupAttrs());
      out.push_back('}');
      return;
    }
    case Value::Kind::lazy:
      appendJsonValue(out, value.resolve());
      return;
  }
}

void appendMembers(std::string& out, bool& needsComma, std::span<const Attr> attrs) {
  for (const Attr& attr : attrs) {
    Value storage;
    const Value& value = resolved(attr.value, storage);
    if (attr.key.empty() && value.isEmpty()) continue;
    if (value.kind() == Value::Kind::group) {
      if (attr.key.empty()) {
        // A group without a key puts its members straight into the enclosing object and so shares
        // that object's comma flag.
        appendMembers(out, needsComma, value.groupAttrs());
        continue;
      }
      if (!writesAnything(value.groupAttrs())) continue;
    }
    appendKey(out, needsComma, attr.key);
    appendJsonValue(out, value);
  }
}

void openGroups(std::string& out, bool& needsComma, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    appendKey(out, needsComma, name);
    out.push_back('{');
    // No comma may follow an opening brace.
    needsComma = false;
  }
}

}  // namespace

JsonHandler::JsonHandler(std::shared_ptr<Writer> writer, Level minLevel)
    : writer_(std::move(writer)), minLevel_(minLevel) {
  assert(writer_);
}

std::string JsonHandler::format(const Record& record) const {
  std::string line;
  // Only an estimate to spare reallocations; a longer line still grows as needed.
  line.reserve(128 + boundText_.size() + record.message.size() + 48 * record.attrs.size());
  line += "{\"time\":\"";
  line += formatRfc3339Local(record.time, TimeFraction::kNone);
  line += "\",\"level\":\"";
  line += levelName(record.level);
  line += "\",\"msg\":";
  appendJsonString(line, record.message);
  line += boundText_;
  // The flag and the brace count go on in locals, since the handler is shared and must not change
  // while formatting.
  bool needsComma = boundNeedsComma_;
  int open = openGroups_;
  if (writesAnything(record.attrs)) {
    openGroups(line, needsComma, pendingGroups_);
    open += static_cast<int>(pendingGroups_.size());
    appendMembers(line, needsComma, record.attrs);
  }
  // If boundText_ ends in ,"a":{"x":1 and group "b" is pending, a record with y=2 adds ,"b":{"y":2
  // and `open` is 2. Two braces close the groups, and the one below closes the record.
  line.append(static_cast<std::size_t>(open), '}');
  line += "}\n";
  return line;
}

Status JsonHandler::handle(const Record& record) const { return writer_->write(format(record)); }

HandlerPtr JsonHandler::withAttrs(std::span<const Attr> attrs) const {
  auto copy = std::make_shared<JsonHandler>(*this);
  // With nothing to write the groups stay pending; opening them here would put empty objects on
  // lines that add no attributes.
  if (!writesAnything(attrs)) return copy;
  openGroups(copy->boundText_, copy->boundNeedsComma_, copy->pendingGroups_);
  copy->openGroups_ += static_cast<int>(copy->pendingGroups_.size());
  // Their braces are now in boundText_; names left here would be opened a second time by the next
  // attributes.
  copy->pendingGroups_.clear();
  appendMembers(copy->boundText_, copy->boundNeedsComma_, attrs);
  return copy;
}

HandlerPtr JsonHandler::withGroup(std::string_view name) const {
  auto copy = std::make_shared<JsonHandler>(*this);
  // Only the name is noted here; withAttrs or format opens the group once it has a member to hold.
  if (!name.empty()) copy->pendingGroups_.emplace_back(name);
  return copy;
}

}  // namespace base::log
