/*
 * Sorts errors into interruptions and real failures, looking at identity first and then at
 * lower-cased text. The transient check builds on the deadline check, while the artifact check
 * needs both a cancelled context and a matching message.
 */
#include "library/engine/interruption.h"

#include <string>

#include "base/strings.h"
#include "storage/tus_errors.h"

namespace library {

namespace {

std::string normalized(std::string_view text) { return base::toLowerAscii(base::trimSpace(text)); }

bool contains(const std::string& text, std::string_view piece) {
  return text.find(piece) != std::string::npos;
}

}  // namespace

bool isDeadlineExceededText(std::string_view text) {
  return contains(normalized(text), "context deadline exceeded");
}

bool isDeadlineExceededInterruption(const std::optional<base::Error>& err) {
  if (!err) return false;
  return base::is(*err, base::ErrDeadlineExceeded) || isDeadlineExceededText(err->text());
}

bool isTransientWorkInterruption(const std::optional<base::Error>& err) {
  if (!err) return false;
  // Handles interruptions whose identity survived, and deadlines known only by their text.
  if (base::is(*err, base::ErrCanceled) || isDeadlineExceededInterruption(err)) return true;
  if (storage::IsActiveUploadConflictError(err)) return true;
  std::string text = normalized(err->text());
  // Both spellings occur in texts, so both are searched.
  return contains(text, "context canceled") || contains(text, "context cancelled");
}

bool isInterruptedDownloadArtifact(const std::optional<base::Context>& ctx,
                                   const std::optional<base::Error>& err) {
  if (!ctx || !err) return false;
  std::optional<base::Error> ended = ctx->err();
  // The context decides here: the same message under a context that is still running, or that
  // ended by its deadline, is no interruption.
  if (!ended || !base::is(*ended, base::ErrCanceled)) return false;
  std::string text = base::toLowerAscii(err->text());
  return contains(text, "no stream files found") || contains(text, "not enough stream files");
}

}  // namespace library
