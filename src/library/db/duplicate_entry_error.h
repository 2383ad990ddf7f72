// Unique-constraint failures as a value callers can test for.
//
//   auto added = q.AddChannel(ctx, params);
//   if (!added && base::is(db::DecodeError(added.error()), db::ErrDuplicateEntry)) ...
//
// DecodeError turns SQLite's unique failure (extended code 2067) into an
// error whose text is the database's message, which matches
// ErrDuplicateEntry and carries a DuplicateEntryError (base::as) naming the
// table and the first column. Every other error passes unchanged.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace db {

// The identity of every duplicate-entry error.
inline const base::Error ErrDuplicateEntry{"duplicate entry"};

struct DuplicateEntryError {
  std::string Message;  // the database's whole message
  std::string Table;    // empty when the message names none
  std::string Column;   // the first column named; empty likewise

  const std::string& Error() const { return Message; }
  // True when `target` is itself a duplicate-entry error, whatever its fields.
  static bool Is(const base::Error& target);
  // As an error: text Message, identity ErrDuplicateEntry, this as payload.
  base::Error toError() const;
};

// Table and column from the first "constraint failed: <table>.<column>".
DuplicateEntryError NewDuplicateEntryError(std::string_view message);

// A unique failure reported by the driver itself (not one wrapped in
// another error) becomes a duplicate-entry error; anything else is given
// back as it is.
base::Error DecodeError(const base::Error& err);
[[nodiscard]] base::Status DecodeError(const base::Status& status);

// The SQLite extended result code of a unique-constraint failure.
inline constexpr int kUniqueConstraintCode = 2067;

}  // namespace db
