/*
 * Turns SQLite result codes into the layer's errors: the connection and busy variants pick a
 * message and pass it to the first function, which builds the text and attaches the code.
 */
#include "library/db/sqlite_error.h"

#include <fmt/format.h>
#include <sqlite3.h>

namespace db {

base::Error sqliteError(int code, std::string_view message) {
  std::string_view codeText = sqlite3_errstr(code);
  std::string text = message == codeText ? fmt::format("{} ({})", codeText, code)
                                         : fmt::format("{}: {} ({})", codeText, message, code);
  // The mask keeps the primary code, so extended code 517 (2 * 256 + 5) is marked busy like plain
  // 5.
  if ((code & 0xff) == SQLITE_BUSY) text += " (SQLITE_BUSY)";
  return base::Error::withPayload(std::move(text), SqliteError{code});
}

base::Error sqliteError(sqlite3* db, int code) {
  const char* message = db ? sqlite3_errmsg(db) : nullptr;
  return sqliteError(code, message ? message : sqlite3_errstr(code));
}

base::Error busyError() { return sqliteError(SQLITE_BUSY, sqlite3_errstr(SQLITE_BUSY)); }

}  // namespace db
