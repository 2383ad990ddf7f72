/*
 * Keeps the page's operations in a sorted map, which gives `names` its order and lets `find`
 * search by a string view without building a string.
 */
#include "shell/method_table.h"

#include <cassert>

namespace shell {

Json nothing() { return Json(Json::value_t::discarded); }

bool isNothing(const Json& value) { return value.is_discarded(); }

std::string jsonErrorText(const std::exception& e) {
  std::string_view text = e.what();
  if (text.starts_with("[json.exception.")) {
    // Leaves "type must be string" of "[json.exception.type_error.302] type must be string"; a
    // prefix without its "] " stays.
    if (size_t end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

void MethodTable::add(std::string name, Handler handler) {
  assert(!name.empty() && handler);
  // Kept outside the assert, whose expression is dropped under NDEBUG, and the insertion with it.
  [[maybe_unused]] bool added = handlers_.emplace(std::move(name), std::move(handler)).second;
  assert(added && "an operation name is bound twice");
}

const Handler* MethodTable::find(std::string_view name) const {
  auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : &it->second;
}

std::vector<std::string> MethodTable::names() const {
  std::vector<std::string> names;
  names.reserve(handlers_.size());
  for (const auto& [name, handler] : handlers_) names.push_back(name);
  return names;
}

}  // namespace shell
