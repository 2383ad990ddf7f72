/*
 * Turns a captured event into the text that is posted. crashEventJson merges the event with the
 * reporter's identity into one JSON object, using the helpers for frames, causes, tags and times;
 * crashEnvelope then serialises that object and puts the two header lines before it. No state is
 * kept between calls, and ordered_json keeps the keys in the order they are first assigned.
 */
#include "desktopapp/crash_envelope.h"

#include <algorithm>
#include <chrono>

#include "base/strings.h"
#include "base/time_text.h"
#include "desktopapp/stack_trace.h"

namespace desktopapp {
namespace {

using OrderedJson = nlohmann::ordered_json;

constexpr std::string_view kClientName = "zentrisync.crash";
constexpr std::string_view kClientVersion = "1.0.0";

// "binary(function+0x1a) [0x5555]" as the service's frame record.
OrderedJson frameJson(std::string_view line) {
  // "app(work+0x1a) [0x5555]" gives function "work", package "app" and instruction_addr "0x5555".
  // "app(+0x1a) [0x5555]" has no symbol, so "function" is left out.
  OrderedJson frame = OrderedJson::object();
  size_t open = line.find('(');
  // Searched from the opening parenthesis on, so close cannot lie before open and the length taken
  // below cannot wrap around.
  size_t close = line.find(')', open == std::string_view::npos ? 0 : open);
  size_t bracket = line.rfind('[');
  if (open != std::string_view::npos && close != std::string_view::npos) {
    std::string_view symbol = line.substr(open + 1, close - open - 1);
    symbol = symbol.substr(0, symbol.find('+'));
    if (!symbol.empty()) frame["function"] = std::string(symbol);
    frame["package"] = std::string(line.substr(0, open));
  }
  if (bracket != std::string_view::npos) {
    std::string_view address = line.substr(bracket + 1);
    frame["instruction_addr"] = std::string(address.substr(0, address.find(']')));
  }
  // A line with none of these parts is kept whole as the function name, so it still shows up in
  // the report.
  if (frame.empty()) frame["function"] = std::string(line);
  return frame;
}

// Frames oldest first, as the service orders them.
OrderedJson stacktraceJson(const std::string& stack) {
  OrderedJson frames = OrderedJson::array();
  // The text is taken to list the newest call first, hence the reversal. Blank lines, such as one
  // after a final line feed, give no frame.
  std::vector<std::string> lines = base::split(stack, "\n");
  std::reverse(lines.begin(), lines.end());
  for (const std::string& line : lines) {
    if (!base::trimSpace(line).empty()) frames.push_back(frameJson(line));
  }
  return OrderedJson{{"frames", std::move(frames)}};
}

// The error and its first causes, innermost first.
OrderedJson exceptionValues(const base::Error& err) {
  std::vector<OrderedJson> chain;
  const base::Error* current = &err;
  // Follows only the first cause at each level and stops after 32 entries, which bounds the
  // report; in a longer chain the deepest causes are left out. An error A caused by B caused by C
  // is collected as A, B, C and reversed to C, B, A.
  for (int depth = 0; current != nullptr && depth < 32; ++depth) {
    chain.push_back(OrderedJson{{"type", "error"}, {"value", current->text()}});
    current = current->causes().empty() ? nullptr : &current->causes().front();
  }
  std::reverse(chain.begin(), chain.end());
  return OrderedJson{{"values", std::move(chain)}};
}

OrderedJson tagsJson(const CrashEvent& event, const CrashIdentity& identity) {
  OrderedJson tags = OrderedJson::object();
  // The event's tags are written second, so they overwrite the reporter's. An overwritten key
  // keeps its earlier position.
  for (const auto& [key, value] : identity.tags) tags[key] = value;
  for (const auto& [key, value] : event.tags) tags[key] = value;
  return tags;
}

// Cut to microseconds and written at offset zero, that is in UTC: a fraction of .123456789 keeps
// .123456.
std::string timestamp(base::TimePoint t) {
  return base::formatRfc3339(std::chrono::time_point_cast<std::chrono::microseconds>(t), base::ZoneOffset{0},
                             base::TimeFraction::kNanos);
}

}  // namespace

OrderedJson crashEventJson(const CrashEvent& event, const CrashIdentity& identity, const std::string& eventId,
                           base::TimePoint capturedAt) {
  OrderedJson json = OrderedJson::object();
  json["event_id"] = eventId;
  json["timestamp"] = timestamp(event.time.value_or(capturedAt));
  json["platform"] = "native";
  json["level"] = crashLevelName(event.level);
  json["logger"] = "zentrisync";
  json["release"] = identity.release;
  json["environment"] = identity.environment;
  json["tags"] = tagsJson(event, identity);
  json["extra"] = event.extras;
  if (event.exception) {
    json["exception"] = exceptionValues(*event.exception);
  } else {
    json["message"] = OrderedJson{{"formatted", event.message}};
    // Stack text wins over raw addresses. The addresses are turned into text only here, so
    // capturing them stays cheap.
    std::string stack = event.stack.empty() ? describeStackFrames(event.stackFrames) : event.stack;
    if (!stack.empty()) {
      // array() is spelled out because braces around a single JSON value may copy that value
      // instead of wrapping it in an array.
      json["threads"] = OrderedJson{
          {"values",
           OrderedJson::array({OrderedJson{{"current", true}, {"stacktrace", stacktraceJson(stack)}}})}};
    }
  }
  json["sdk"] = OrderedJson{{"name", kClientName}, {"version", kClientVersion}};
  return json;
}

std::string crashEnvelope(const CrashEndpoint& endpoint, const OrderedJson& event, base::TimePoint sentAt) {
  // Invalid UTF-8 is replaced, since dump would otherwise throw on a log text with broken bytes.
  // Indent -1 keeps the event on one line, with line feeds inside strings escaped.
  std::string payload = event.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
  OrderedJson header{
      {"event_id", event.value("event_id", "")}, {"sent_at", timestamp(sentAt)}, {"dsn", endpoint.dsn}};
  // The length is the byte count of the serialised payload without the line feed added after it,
  // so it must be taken from the very string that is appended below.
  OrderedJson item{{"type", "event"}, {"length", payload.size()}, {"content_type", "application/json"}};
  std::string envelope = header.dump();
  envelope += '\n';
  envelope += item.dump();
  envelope += '\n';
  envelope += payload;
  envelope += '\n';
  return envelope;
}

std::string crashAuthHeader(const CrashEndpoint& endpoint) {
  return "Sentry sentry_version=7, sentry_client=" + std::string(kClientName) + "/" +
         std::string(kClientVersion) + ", sentry_key=" + endpoint.publicKey;
}

}  // namespace desktopapp
