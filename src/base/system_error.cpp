#include "base/system_error.h"

#include <string.h>

#include <cctype>

namespace base {

std::string errnoText(int code) {
  // strerror follows the locale the interface may set; the description
  // table does not, so logs and callers always see the same text.
  const char* description = strerrordesc_np(code);
  std::string text = description ? description : "errno " + std::to_string(code);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

Error systemError(std::string_view operation, int code) {
  std::string text(operation);
  text.append(": ").append(errnoText(code));
  return Error::withPayload(std::move(text), Errno{code});
}

}  // namespace base
