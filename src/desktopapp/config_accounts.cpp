// The account list of the settings record.
#include <algorithm>

#include "base/strings.h"
#include "base/uuid.h"
#include "desktopapp/config.h"

namespace desktopapp {

// The token identifies an account here: a known one keeps its ID and position and takes the new
// name, while AccessToken stays as it was.
base::Result<Account> Config::AddAccount(std::string_view name, std::string_view token) {
  std::string_view trimmedName = base::trimSpace(name);
  std::string_view trimmedToken = base::trimSpace(token);
  for (Account& account : Accounts) {
    if (account.Token != trimmedToken) continue;
    account.Name = trimmedName;
    return account;
  }
  // Made before the list is touched, so a failed id leaves both Accounts and AccessToken
  // unchanged.
  auto id = base::newUuidV4();
  if (!id) return base::fail(id.error());
  Account added{
      .ID = std::move(*id),
      .Name = std::string(trimmedName),
      .Token = std::string(trimmedToken),
      .MaskedToken = base::maskToken(trimmedToken),
  };
  Accounts.push_back(added);
  AccessToken = added.Token;
  return added;
}

// Compares exactly, while AddAccount stores trimmed tokens, so a token with spaces around it finds
// nothing. The result is a copy.
std::optional<Account> Config::GetAccountByToken(std::string_view token) const {
  auto it =
      std::find_if(Accounts.begin(), Accounts.end(), [&](const Account& a) { return a.Token == token; });
  if (it == Accounts.end()) return std::nullopt;
  return *it;
}

bool Config::RemoveAccount(std::string_view accountId) {
  auto it =
      std::find_if(Accounts.begin(), Accounts.end(), [&](const Account& a) { return a.ID == accountId; });
  if (it == Accounts.end()) return false;
  // Read before the erase, which invalidates `it`.
  bool wasCurrent = it->Token == AccessToken;
  Accounts.erase(it);
  // The first remaining account takes over, or none when the list is empty.
  if (wasCurrent) AccessToken = Accounts.empty() ? std::string() : Accounts.front().Token;
  return true;
}

}  // namespace desktopapp
