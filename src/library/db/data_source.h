// The data-source text of a database handle: a file path (or a "file:" URI)
// followed by "?" and "_pragma=" parameters, one per connection setting:
//
//   /home/u/.config/Zentrisync/zentrisync.sqlite?_pragma=journal_mode(WAL)&_pragma=busy_timeout(30000)
//
// Every connection of the handle runs the pragmas before anything else.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace db {

struct DataSource {
  // What SQLite opens: the text before the first "?", or the whole text
  // when it is a "file:" URI.
  std::string fileName;
  bool isUri = false;
  // The pragma values in the order they run: those that set busy_timeout
  // first, then the rest by their trimmed lower-case text.
  std::vector<std::string> pragmas;
  // The busy time-out the pragmas set; zero when none does.
  std::chrono::milliseconds busyTimeout{0};
};

// Fails when the query part is not a valid query.
[[nodiscard]] base::Result<DataSource> parseDataSource(std::string_view text);

}  // namespace db
