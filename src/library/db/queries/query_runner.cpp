#include "library/db/queries/query_runner.h"

#include <fmt/format.h>

namespace queries::detail {

std::string expandSlice(std::string_view sql, std::string_view name, size_t count) {
  std::string marker = fmt::format("/*SLICE:{}*/?", name);
  size_t at = sql.find(marker);
  if (at == std::string_view::npos) return std::string(sql);
  std::string placeholders;
  if (count == 0) {
    placeholders = "NULL";
  } else {
    placeholders.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) placeholders.append(i == 0 ? "?" : ",?");
  }
  std::string expanded;
  expanded.reserve(sql.size() + placeholders.size());
  expanded.append(sql.substr(0, at)).append(placeholders).append(sql.substr(at + marker.size()));
  return expanded;
}

}  // namespace queries::detail
