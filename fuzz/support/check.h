// Properties a parser must keep beyond not crashing. A broken one stops the
// run as a crash does, so libFuzzer keeps the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string_view>

namespace fuzz {

inline void require(bool holds, std::string_view property,
                    std::source_location where = std::source_location::current()) {
  if (holds) return;
  std::fprintf(stderr, "%s:%u: property broken: %.*s\n", where.file_name(), where.line(),
               static_cast<int>(property.size()), property.data());
  std::abort();
}

}  // namespace fuzz
