#include "library/db/data_source.h"

#include <algorithm>
#include <charconv>

#include "base/strings.h"
#include "base/url_encoding.h"

namespace db {
namespace {

bool setsBusyTimeout(std::string_view pragma) {
  return base::toLowerAscii(base::trimSpace(pragma)).starts_with("busy_timeout");
}

// "busy_timeout(30000)" or "busy_timeout = 30000" gives 30000.
std::chrono::milliseconds busyTimeoutOf(std::string_view pragma) {
  size_t start = pragma.find_first_of("0123456789");
  if (start == std::string_view::npos) return std::chrono::milliseconds(0);
  // Parsing stops at the first non-digit, and a number too large for int64_t leaves ms at 0.
  int64_t ms = 0;
  std::from_chars(pragma.data() + start, pragma.data() + pragma.size(), ms);
  return std::chrono::milliseconds(std::max<int64_t>(ms, 0));
}

void orderPragmas(std::vector<std::string>& pragmas) {
  std::stable_sort(pragmas.begin(), pragmas.end(), [](const std::string& a, const std::string& b) {
    bool aBusy = setsBusyTimeout(a), bBusy = setsBusyTimeout(b);
    if (aBusy != bBusy) return aBusy;
    return base::toLowerAscii(base::trimSpace(a)) < base::toLowerAscii(base::trimSpace(b));
  });
}

}  // namespace

base::Result<DataSource> parseDataSource(std::string_view text) {
  DataSource source;
  source.isUri = text.starts_with("file:");
  size_t question = text.find('?');
  source.fileName =
      std::string(source.isUri || question == std::string_view::npos ? text : text.substr(0, question));
  if (question == std::string_view::npos) return source;

  auto params = base::decodeForm(text.substr(question + 1));
  if (!params) return base::fail(base::wrap(params.error(), "invalid data source query"));
  for (auto& [key, value] : *params) {
    if (key == "_pragma") source.pragmas.push_back(std::move(value));
  }
  orderPragmas(source.pragmas);
  for (const std::string& pragma : source.pragmas) {
    // The order is by text, not number: busy_timeout(500) sorts after busy_timeout(30000), so
    // given both, 500 wins.
    if (setsBusyTimeout(pragma)) source.busyTimeout = busyTimeoutOf(pragma);
  }
  return source;
}

}  // namespace db
