// The operations the page can call: a name, and a handler that takes the
// call's arguments as a JSON list and answers a JSON value or an error.
// Both transports (the web view's and the loopback test shell's) serve the
// same table.
//
//   MethodTable app;
//   app.addTyped("GetVersion", [this] { return version_; });
//   app.addTyped("SetPaused", [this](bool paused) -> base::Status { return setPaused(paused); });
//
// Typed handlers read their arguments with nlohmann::json's conversions: an
// argument the page left out, or sent as null, is the type's empty value
// (0, "", false, an empty list); one of the wrong type fails the call, as do
// extra arguments. An error result rejects the page's call with its text.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"

namespace shell {

using Json = nlohmann::json;
using Handler = std::function<base::Result<Json>(const Json& args)>;

// The answer of an operation that has none to give: the page's call then
// resolves without a value (a null answer resolves with null).
Json nothing();
bool isNothing(const Json& value);

// The text of a JSON conversion failure without the library's "[json.exception...]" prefix.
std::string jsonErrorText(const std::exception& e);

namespace detail {

template <typename T>
struct IsResult : std::false_type {};
template <typename T>
struct IsResult<base::Result<T>> : std::true_type {};

template <typename F>
struct Signature : Signature<decltype(&F::operator())> {};
template <typename R, typename... A>
struct Signature<R (*)(A...)> {
  using Return = R;
  using Args = std::tuple<std::decay_t<A>...>;
};
template <typename R, typename C, typename... A>
struct Signature<R (C::*)(A...) const> : Signature<R (*)(A...)> {};
template <typename R, typename C, typename... A>
struct Signature<R (C::*)(A...)> : Signature<R (*)(A...)> {};

// Reads argument `index` into `out`, which keeps its empty value when the
// argument is missing or null.
template <typename T>
base::Status readArgument(const Json& args, size_t index, std::string_view operation, T& out) {
  if (index >= args.size() || args[index].is_null()) return base::ok();
  try {
    out = args[index].get<T>();
    return base::ok();
  } catch (const std::exception& e) {
    return base::fail(fmt::format("invalid argument {} of {}: {}", index + 1, operation, jsonErrorText(e)));
  }
}

template <typename R>
base::Result<Json> answer(R&& value) {
  if constexpr (std::is_same_v<std::decay_t<R>, base::Status>) {
    if (!value) return base::fail(value.error());
    return nothing();
  } else if constexpr (IsResult<std::decay_t<R>>::value) {
    if (!value) return base::fail(value.error());
    return Json(std::move(*value));
  } else {
    return Json(std::forward<R>(value));
  }
}

template <typename F, typename Args, size_t... I>
base::Result<Json> invoke(F& fn, const std::string& name, const Json& args, std::index_sequence<I...>) {
  constexpr size_t count = sizeof...(I);
  if (!args.is_array()) return base::fail(fmt::format("the arguments of {} must be a list", name));
  if (args.size() > count) {
    return base::fail(
        fmt::format("{} takes {} argument{}, got {}", name, count, count == 1 ? "" : "s", args.size()));
  }
  Args values{};
  base::Status read = base::ok();
  ((read = read ? readArgument(args, I, name, std::get<I>(values)) : read), ...);
  if (!read) return base::fail(read.error());
  using Return = typename Signature<F>::Return;
  if constexpr (std::is_void_v<Return>) {
    fn(std::move(std::get<I>(values))...);
    return nothing();
  } else {
    return answer(fn(std::move(std::get<I>(values))...));
  }
}

}  // namespace detail

class MethodTable {
 public:
  // Names are unique within a table.
  void add(std::string name, Handler handler);

  template <typename F>
  void addTyped(std::string name, F fn) {
    using Args = typename detail::Signature<F>::Args;
    add(name, [fn = std::move(fn), name](const Json& args) mutable {
      return detail::invoke<F, Args>(fn, name, args, std::make_index_sequence<std::tuple_size_v<Args>>{});
    });
  }

  // Null when there is no such operation.
  const Handler* find(std::string_view name) const;
  // In byte order.
  std::vector<std::string> names() const;
  bool empty() const { return handlers_.empty(); }

 private:
  std::map<std::string, Handler, std::less<>> handlers_;
};

// An object bound to the page: its operations are called as
// "<package>.<type>.<operation>" ("desktopapp.App.GetVersion").
struct BoundObject {
  std::string package;
  std::string type;
  MethodTable methods;
};

}  // namespace shell
