/*
 * Recognises a unique-constraint failure by its SQLite code and rebuilds it as an error that
 * callers can match. The code alone decides; parsing the message only fills in names, so
 * unfamiliar wording still gives a duplicate-entry error, with Table and Column empty.
 */
#include "library/db/duplicate_entry_error.h"

#include <any>

#include "library/db/sqlite_error.h"

namespace db {
namespace {

bool isWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The run of word characters at the start of `text`.
std::string_view leadingWord(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && isWordChar(text[n])) ++n;
  return text.substr(0, n);
}

}  // namespace

bool DuplicateEntryError::Is(const base::Error& target) { return target.matchesItself(ErrDuplicateEntry); }

base::Error DuplicateEntryError::toError() const {
  return base::Error::withIdentity(Message, ErrDuplicateEntry).attach(*this);
}

DuplicateEntryError NewDuplicateEntryError(std::string_view message) {
  DuplicateEntryError err{std::string(message), {}, {}};
  constexpr std::string_view kMarker = "constraint failed: ";
  // "UNIQUE constraint failed: channels.id, channels.name" gives table channels and column id. A
  // marker without such a pair behind it is passed over and the search goes on.
  for (size_t at = message.find(kMarker); at != std::string_view::npos; at = message.find(kMarker, at + 1)) {
    std::string_view rest = message.substr(at + kMarker.size());
    std::string_view table = leadingWord(rest);
    // The size test comes first so that the index stays in range when the text ends with the word.
    if (table.empty() || rest.size() <= table.size() || rest[table.size()] != '.') continue;
    std::string_view column = leadingWord(rest.substr(table.size() + 1));
    if (column.empty()) continue;
    err.Table = table;
    err.Column = column;
    break;
  }
  return err;
}

base::Error DecodeError(const base::Error& err) {
  // The pointer form of any_cast gives null for another payload type instead of throwing.
  const auto* driver = std::any_cast<SqliteError>(&err.payload());
  if (driver && driver->code == kUniqueConstraintCode) return NewDuplicateEntryError(err.text()).toError();
  return err;
}

base::Status DecodeError(const base::Status& status) {
  if (status) return status;
  return base::fail(DecodeError(status.error()));
}

}  // namespace db
