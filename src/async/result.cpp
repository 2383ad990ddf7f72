/*
 * The switch covers the three enumerators; a value outside them yields an empty view.
 */
#include "async/result.h"

namespace async {

std::string_view name(EventType type) {
  switch (type) {
    case EventType::kProgress:
      return "progress";
    case EventType::kResult:
      return "result";
    case EventType::kError:
      return "error";
  }
  return "";
}

}  // namespace async
