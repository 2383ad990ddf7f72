// The migration files compiled into the program (generated from the
// top-level folder "migrations" by the build).
#pragma once

#include <string_view>
#include <vector>

namespace migrations {

struct EmbeddedFile {
  std::string_view name;  // "0001_initial.sql"
  std::string_view content;
};

const std::vector<EmbeddedFile>& embeddedFiles();

}  // namespace migrations
