/*
 * Writes the status as a JSON object; ordered_json keeps the keys in the order given here.
 */
#include "desktopapp/connectivity_status.h"

namespace desktopapp {

void to_json(nlohmann::ordered_json& json, const ConnectivityStatus& status) {
  json = nlohmann::ordered_json{
      {"online", status.Online},
      {"lastChecked", status.LastChecked},
      {"autoPaused", status.AutoPaused},
      {"checkingNow", status.CheckingNow},
  };
}

}  // namespace desktopapp
