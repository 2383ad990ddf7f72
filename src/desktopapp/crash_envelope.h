// The wire form of a report: an envelope of one event, as the
// crash-reporting service's envelope endpoint takes it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "desktopapp/crash_endpoint.h"
#include "desktopapp/crash_event.h"

namespace desktopapp {

// What every event of one reporter carries.
struct CrashIdentity {
  std::string release;
  std::string environment;
  std::vector<std::pair<std::string, std::string>> tags;
};

// The event's JSON object: id, time, level, release and environment, tags,
// extras, and the message (with the capturing stack) or the exception
// values, innermost cause first.
nlohmann::ordered_json crashEventJson(const CrashEvent& event, const CrashIdentity& identity,
                                      const std::string& eventId, base::TimePoint capturedAt);

// Header line, item header line and the event, each ending in a line feed.
std::string crashEnvelope(const CrashEndpoint& endpoint, const nlohmann::ordered_json& event,
                          base::TimePoint sentAt);

// The authorisation header's value for the endpoint.
std::string crashAuthHeader(const CrashEndpoint& endpoint);

}  // namespace desktopapp
