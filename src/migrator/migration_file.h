// The format of a migration file.
//
//   -- +migrate Up
//   CREATE TABLE t (id INTEGER);
//   -- +migrate StatementBegin
//   CREATE INDEX a ON t(id);
//   CREATE INDEX b ON t(id);
//   -- +migrate StatementEnd
//
//   -- +migrate Down
//   DROP TABLE t;
//
// Outside a StatementBegin/StatementEnd block a statement ends with the
// first line ending in ";"; a block is one statement whatever semicolons it
// holds. Lines starting "-- " are comments; lines before the first section
// are ignored. A section marker may carry the option "notransaction".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace migrator {

struct MigrationSection {
  std::vector<std::string> statements;
  bool noTransaction = false;
};

struct ParsedMigration {
  MigrationSection up;
  MigrationSection down;
};

// Fails for an unterminated statement at a section change or at the end,
// a StatementBegin without StatementEnd, an unknown command, and a file
// without any section.
[[nodiscard]] base::Result<ParsedMigration> parseMigration(std::string_view content);

}  // namespace migrator
