/*
 * Builds the errors for tus replies and sorts errors into the cases that callers act on.
 * tusStatusError gives an error its kind, its status and a readable text, and the checks look at
 * one or more of these. Because several checks search the text, its wording is part of the
 * behaviour: changing the "HTTP 404" form would break isUploadMissingError.
 */
#include "storage/tus_errors.h"

#include "base/context.h"
#include "base/strings.h"

namespace storage {
namespace {

constexpr size_t kMaxBodyInError = 256;
constexpr size_t kMaxSummary = 160;
constexpr std::string_view kNoBody = "<no body>";

// Only the error's text is lowered, so the needles must be written in lower case.
bool textContains(const base::Error& err, std::initializer_list<std::string_view> needles) {
  std::string text = base::toLowerAscii(base::trimSpace(err.text()));
  for (std::string_view n : needles) {
    if (text.find(n) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

base::Error tusStatusError(const base::Error& kind, int status, std::string_view body) {
  std::string text = kind.text() + ": HTTP " + std::to_string(status) + ": ";
  if (body.empty()) {
    text += kNoBody;
  } else {
    // Text searches see no more of the body than this cut leaves.
    text.append(body.substr(0, kMaxBodyInError));
  }
  return base::Error::withIdentity(std::move(text), kind).attach(TusReplyStatus{status});
}

bool IsActiveUploadConflictError(const std::optional<base::Error>& err) {
  if (!err) return false;
  return textContains(*err, {"err_upload_exists", "active upload in progress for this artifact"});
}

bool isUploadMissingError(const base::Error& err) {
  // The text also catches a 404 or 410 that was reported under another kind.
  return base::is(err, ErrUploadNotFound) || textContains(err, {"http 404", "http 410"});
}

bool isTransientStatusError(const base::Error& err) {
  // Without an attached reply status, as when no answer arrived, the error is not transient here.
  const TusReplyStatus* reply = base::as<TusReplyStatus>(err);
  // The service's way of saying another attempt holds the artifact comes
  // as a 500, and asking again would only hear it again.
  if (reply == nullptr || IsActiveUploadConflictError(err)) return false;
  switch (reply->status) {
    case 408:
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
      return true;
    default:
      return false;
  }
}

base::Error extractUnexpectedTusError(const base::Error& err) {
  if (!base::is(err, ErrUnexpectedResponse)) return err;
  std::string_view text = err.text();
  // Keeps what follows the last colon: "...: HTTP 500: store: disk full" becomes "disk full", with
  // the whole error kept as its cause.
  size_t colon = text.rfind(':');
  std::string_view tail = base::trimSpace(colon == std::string_view::npos ? text : text.substr(colon + 1));
  // A reply without a body has no words of the service's own; "<no body>"
  // alone would not even say what went wrong.
  if (tail == kNoBody) return err;
  return base::Error(std::string(tail), {err});
}

bool isExpectedTusUploadInterruption(const std::optional<base::Error>& err) {
  if (!err) return false;
  if (base::isContextError(*err) || IsActiveUploadConflictError(err)) return true;
  // Catches a cancellation that survives only as words, for instance quoted in a reply.
  return textContains(*err, {"context canceled", "context cancelled", "context deadline exceeded"});
}

std::string summarizeTusError(const std::optional<base::Error>& err) {
  if (!err) return "";
  std::string text(base::trimSpace(err->text()));
  if (text.empty()) return "interrupted";
  if (text.size() > kMaxSummary) {
    // The cut counts bytes, so a shortened summary is 163 bytes long with its dots.
    text.resize(kMaxSummary);
    text += "...";
  }
  return text;
}

base::Error offsetPastTheEnd(int status, int64_t offset, int64_t end) {
  return tusStatusError(
      ErrUnexpectedResponse, status,
      "Upload-Offset " + std::to_string(offset) + " past the upload's end at " + std::to_string(end));
}

}  // namespace storage
