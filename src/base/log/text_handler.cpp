/*
 * Turns a record into one key=value line and hands it to the writer in a single call. Bound
 * attributes are rendered when they are bound, into text that later lines copy as is; a record's
 * own attributes go through the same rendering at format time. Both start from the group prefix in
 * force at that moment, so opening a group changes the keys added after it and leaves earlier ones
 * alone.
 */
#include "base/log/text_handler.h"

#include <fmt/format.h>

#include <cassert>
#include <iterator>

#include "base/log/duration_text.h"
#include "base/log/escape.h"
#include "base/time_text.h"

namespace base::log {
namespace {

void appendValue(std::string& out, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::text:
      appendKeyOrValue(out, value.text());
      return;
    case Value::Kind::error:
      appendKeyOrValue(out, value.error().text());
      return;
    case Value::Kind::int64:
      fmt::format_to(std::back_inserter(out), "{}", value.int64());
      return;
    case Value::Kind::uint64:
      fmt::format_to(std::back_inserter(out), "{}", value.uint64());
      return;
    case Value::Kind::boolean:
      out += value.boolean() ? "true" : "false";
      return;
    case Value::Kind::duration:
      appendDuration(out, value.duration());
      return;
    case Value::Kind::time:
      out += formatRfc3339Local(value.time(), TimeFraction::kMillis);
      return;
    default:
      // Floats ("nan", "inf"), lists and anything else: their text form,
      // quoted when it needs it.
      appendKeyOrValue(out, value.toString());
  }
}

// `keyPrefix` is scratch space that is back to its old content afterwards. With "job." and a group
// "net" holding port=80, this adds " job.net.port=80".
void appendAttrs(std::string& out, std::span<const Attr> attrs, std::string& keyPrefix) {
  forEachFlattened(attrs, keyPrefix, [&](std::string_view key, const Value& value) {
    out.push_back(' ');
    appendKeyOrValue(out, key);
    out.push_back('=');
    appendValue(out, value);
  });
}

}  // namespace

TextHandler::TextHandler(std::shared_ptr<Writer> writer, Level minLevel)
    : writer_(std::move(writer)), minLevel_(minLevel) {
  assert(writer_);
}

std::string TextHandler::format(const Record& record) const {
  std::string line;
  line.reserve(160 + boundText_.size() + record.message.size() + 48 * record.attrs.size());
  line += "time=";
  line += formatRfc3339Local(record.time, TimeFraction::kMillis);
  line += " level=";
  line += levelName(record.level);
  if (*record.source.file_name() != '\0') {
    line += " source=";
    appendKeyOrValue(line, fmt::format("{}:{}", baseName(record.source.file_name()), record.source.line()));
  }
  line += " msg=";
  appendKeyOrValue(line, record.message);
  line += boundText_;
  // A copy, because flattening edits the prefix in place and this method is const.
  std::string keyPrefix = groupPrefix_;
  appendAttrs(line, record.attrs, keyPrefix);
  line.push_back('\n');
  return line;
}

Status TextHandler::handle(const Record& record) const { return writer_->write(format(record)); }

// This handler stays as it is, so loggers already using it are unaffected; the copy shares the
// writer.
HandlerPtr TextHandler::withAttrs(std::span<const Attr> attrs) const {
  auto copy = std::make_shared<TextHandler>(*this);
  std::string keyPrefix = groupPrefix_;
  appendAttrs(copy->boundText_, attrs, keyPrefix);
  return copy;
}

HandlerPtr TextHandler::withGroup(std::string_view name) const {
  auto copy = std::make_shared<TextHandler>(*this);
  // An empty name would put a stray "." into later keys.
  if (!name.empty()) copy->groupPrefix_.append(name).push_back('.');
  return copy;
}

}  // namespace base::log
