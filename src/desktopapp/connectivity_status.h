// Whether the program is online, as the page receives it with the event
// "connectivity:status" and from its status query.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace desktopapp {

struct ConnectivityStatus {
  bool Online = true;
  // The end of the last check, RFC 3339 with whole seconds in local time;
  // empty before the first check.
  std::string LastChecked;
  // The last loss of connectivity paused processing, and nothing lifted it.
  bool AutoPaused = false;
  bool CheckingNow = false;

  bool operator==(const ConnectivityStatus&) const = default;
};

// {"online", "lastChecked", "autoPaused", "checkingNow"} in that order.
void to_json(nlohmann::ordered_json& json, const ConnectivityStatus& status);

}  // namespace desktopapp
