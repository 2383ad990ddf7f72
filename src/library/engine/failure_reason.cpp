/*
 * Makes an error's text fit for storage: it is trimmed, reduced to its first line, then shortened
 * by bytes without splitting a UTF-8 character.
 */
#include "library/engine/failure_reason.h"

#include <string_view>

#include "base/strings.h"

namespace library {

namespace {

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The longest prefix of `text` of at most `limit` bytes that does not end
// inside a UTF-8 sequence.
std::string_view prefixOnBoundary(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  // The check above makes text[cut] a valid read. If a character starts at byte 239 and byte 240
  // continues it, the cut moves back to 239 and the whole character is dropped.
  size_t cut = limit;
  while (cut > 0 && isContinuationByte(text[cut])) --cut;
  return text.substr(0, cut);
}

}  // namespace

std::string compactFailureReason(const std::optional<base::Error>& err) {
  if (!err) return {};
  std::string_view text = base::trimSpace(err->text());
  if (size_t newline = text.find('\n'); newline != std::string_view::npos) {
    text = base::trimSpace(text.substr(0, newline));
  }
  if (text.size() <= kFailureReasonMaxBytes) return std::string(text);
  std::string_view kept = prefixOnBoundary(text, kFailureReasonMaxBytes);
  // The dots come on top of the limit, so the result can reach 243 bytes.
  return std::string(base::trimSpace(kept)) + "...";
}

std::string failureReasonOf(const base::Error& err) {
  std::string reason = compactFailureReason(err);
  return reason.empty() ? err.text() : reason;
}

}  // namespace library
