/*
 * Flattens the attributes of a log record into one JSON object and looks for an error among them
 * on the way. crashEventFromRecord sends the bound attributes and then the record's own through
 * collect, which descends into groups and fills one shared Collected. Order matters: a later
 * attribute with the same full name replaces the earlier extra, while the first error found stays.
 * The level and that error then decide between an exception and a message.
 */
#include "desktopapp/crash_record.h"

#include "base/log/duration_text.h"
#include "base/strings.h"
#include "base/time_text.h"

namespace desktopapp {
namespace {

using base::log::Attr;
using base::log::Value;
using OrderedJson = nlohmann::ordered_json;

struct Collected {
  OrderedJson extras = OrderedJson::object();
  std::optional<base::Error> error;
};

// Groups "job" and "step" with key " id " give "job.step.id". Two blank keys in the same groups
// both become "attr", and the later value stays.
std::string joinedName(const std::vector<std::string>& groups, std::string_view key) {
  std::string name;
  for (const std::string& group : groups) name.append(group).push_back('.');
  std::string_view trimmed = base::trimSpace(key);
  name += trimmed.empty() ? std::string_view("attr") : trimmed;
  return name;
}

// Looks at the attribute's own key without its groups, trimmed and in lower case, so "Err" inside
// group "job" counts too.
void noteError(std::string_view key, const Value& value, Collected& out) {
  if (out.error) return;
  std::string lower = base::toLowerAscii(base::trimSpace(key));
  if (lower != "err" && lower != "error") return;
  if (value.kind() == Value::Kind::error) {
    out.error = value.error();
    return;
  }
  std::string text(base::trimSpace(value.toString()));
  // A blank text or "<nil>" leaves the slot free for a later attribute.
  if (!text.empty() && text != "<nil>") out.error = base::Error(text);
}

void collect(const Attr& attr, std::vector<std::string>& groups, Collected& out) {
  // Resolved first, so that the tests for emptiness and kind see the final value.
  Value value = attr.value.resolve();
  if (attr.key.empty() && value.isEmpty()) return;
  if (value.kind() == Value::Kind::group) {
    std::string_view name = base::trimSpace(attr.key);
    // The name stays on the list only while the members are visited. Push and pop must keep the
    // same condition, because the list is shared with the attributes that follow. A group with a
    // blank name adds its members to the enclosing level.
    if (!name.empty()) groups.emplace_back(name);
    for (const Attr& member : value.groupAttrs()) collect(member, groups, out);
    if (!name.empty()) groups.pop_back();
    return;
  }
  out.extras[joinedName(groups, attr.key)] = crashExtraValue(value);
  noteError(attr.key, value, out);
}

}  // namespace

OrderedJson crashExtraValue(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::boolean:
      return value.boolean();
    case Value::Kind::int64:
      return value.int64();
    case Value::Kind::uint64:
      return value.uint64();
    case Value::Kind::float64:
      // JSON has no NaN or infinity; the library writes them as null.
      return value.float64();
    case Value::Kind::duration:
      return base::log::durationText(value.duration());
    case Value::Kind::time:
      return base::formatRfc3339Local(value.time(), base::TimeFraction::kNanos);
    case Value::Kind::text:
      return value.text();
    case Value::Kind::error:
      return value.error().text();
    case Value::Kind::list:
      return value.list();
    case Value::Kind::lazy:
      return crashExtraValue(value.resolve());
    case Value::Kind::group:
      break;
  }
  return value.toString();
}

std::optional<CrashEvent> crashEventFromRecord(const base::log::Record& record, std::span<const Attr> bound,
                                               std::span<const std::string> groups) {
  if (record.level < base::log::Level::warn) return std::nullopt;
  Collected collected;
  // A copy, since collect pushes and pops group names while it walks.
  std::vector<std::string> names(groups.begin(), groups.end());
  for (const Attr& attr : bound) collect(attr, names, collected);
  for (const Attr& attr : record.attrs) collect(attr, names, collected);
  // An empty file name means the record has no source position. These extras are written last, so
  // they replace attributes of the same names.
  if (*record.source.file_name() != '\0') {
    collected.extras["source.file"] = std::string(base::log::baseName(record.source.file_name()));
    if (record.source.line() != 0) collected.extras["source.line"] = record.source.line();
    if (*record.source.function_name() != '\0') {
      collected.extras["source.function"] = std::string(record.source.function_name());
    }
  }

  CrashEvent event;
  event.level = record.level >= base::log::Level::error ? CrashLevel::error : CrashLevel::warning;
  event.extras = std::move(collected.extras);
  std::string message(base::trimSpace(record.message));
  if (message.empty() && collected.error) message = collected.error->text();
  // A warning that carries an error stays a message; the error is still among its extras.
  if (record.level >= base::log::Level::error && collected.error) {
    event.exception = std::move(collected.error);
    return event;
  }
  event.message = message.empty() ? "log event" : std::move(message);
  // A default-constructed time counts as not set, which leaves the choice to the capture time.
  if (record.time != base::TimePoint{}) event.time = record.time;
  return event;
}

}  // namespace desktopapp
