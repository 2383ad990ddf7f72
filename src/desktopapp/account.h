// One linked platform account, as the settings file and the page hold it.
#pragma once

#include <string>

#include "base/json_members.h"

namespace desktopapp {

struct Account {
  std::string ID;           // UUID version 4, made when the account is added
  std::string Name;         // display name, trimmed
  std::string Token;        // the sync token, trimmed and kept whole
  std::string MaskedToken;  // the token as it may be shown (base::maskToken)

  bool operator==(const Account&) const = default;
};

// {"id", "name", "token", "maskedToken"} in that order, every member
// always written.
void to_json(nlohmann::ordered_json& json, const Account& account);
void from_json(const base::Json& json, Account& account);

}  // namespace desktopapp
