/*
 * Orders migrations and picks those still to run. planUp sorts the recorded ids with
 * migrationIdLess, refuses ids that are not carried, then gathers the gaps below the newest
 * recorded id and everything after it. The plan holds pointers into the caller's vector, which
 * must outlive it unchanged.
 */
#include "migrator/migration_plan.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>

namespace migrator {
namespace {

// The digits a name begins with, without leading zeros; none when it
// begins with something else.
std::optional<std::string_view> leadingNumber(std::string_view name) {
  size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  if (digits == 0) return std::nullopt;
  std::string_view number = name.substr(0, digits);
  while (number.size() > 1 && number.front() == '0') number.remove_prefix(1);
  return number;
}

}  // namespace

bool migrationIdLess(std::string_view a, std::string_view b) {
  auto na = leadingNumber(a), nb = leadingNumber(b);
  if (na && nb && *na != *nb) {
    // Without leading zeros the longer number is the larger, so no conversion that could overflow
    // is needed: "4" precedes "10" by length, "12" precedes "15" by text.
    if (na->size() != nb->size()) return na->size() < nb->size();
    return *na < *nb;
  }
  if (na && !nb) return true;
  if (!na && nb) return false;
  return a < b;
}

base::Result<std::vector<const Migration*>> planUp(const std::vector<Migration>& migrations,
                                                   std::vector<std::string> recorded) {
  std::sort(recorded.begin(), recorded.end(), migrationIdLess);
  std::set<std::string_view> carried;
  for (const Migration& m : migrations) carried.insert(m.id);
  for (const std::string& id : recorded) {
    if (!carried.contains(id)) {
      return base::fail(fmt::format("Unable to create migration plan because of {}: {}", id,
                                    "unknown migration in database"));
    }
  }

  std::vector<const Migration*> plan;
  if (recorded.empty()) {
    for (const Migration& m : migrations) plan.push_back(&m);
    return plan;
  }
  const std::string& last = recorded.back();
  std::set<std::string_view> applied(recorded.begin(), recorded.end());
  // With 1, 2, 3 and 4 carried and 1 and 3 recorded, this loop adds 2 and the last one adds 4.
  for (const Migration& m : migrations) {
    if (!applied.contains(m.id) && migrationIdLess(m.id, last)) plan.push_back(&m);
  }
  // The search cannot miss, since every recorded id was found among the carried ones above;
  // std::next relies on that.
  auto lastPosition =
      std::find_if(migrations.begin(), migrations.end(), [&](const Migration& m) { return m.id == last; });
  for (auto it = std::next(lastPosition); it != migrations.end(); ++it) plan.push_back(&*it);
  return plan;
}

}  // namespace migrator
