/*
 * Maps an account to and from JSON under the same four names in both directions, so a new member
 * must be added to both functions to survive saving and loading.
 */
#include "desktopapp/account.h"

namespace desktopapp {

void to_json(nlohmann::ordered_json& json, const Account& account) {
  // Starting from a new object drops whatever the target held before.
  json = nlohmann::ordered_json::object();
  json["id"] = account.ID;
  json["name"] = account.Name;
  json["token"] = account.Token;
  json["maskedToken"] = account.MaskedToken;
}

void from_json(const base::Json& json, Account& account) {
  if (!base::expectObject(json)) return;
  base::readMember(json, "id", account.ID);
  base::readMember(json, "name", account.Name);
  base::readMember(json, "token", account.Token);
  base::readMember(json, "maskedToken", account.MaskedToken);
}

}  // namespace desktopapp
