// The failures of the tus client and the classifiers the upload uses to
// decide what to retry and how to log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace storage {

inline const base::Error ErrUploadNotFound{"upload does not exist"};
inline const base::Error ErrOffsetMismatch{"client stream and server offsets are not synced"};
inline const base::Error ErrLargeUpload{"upload is too large"};
inline const base::Error ErrUploadForbidden{"can not upload"};
inline const base::Error ErrUnexpectedResponse{"unexpected HTTP response code"};
inline const base::Error ErrProtocol{"protocol error"};
inline const base::Error ErrUnsupportedFeature{"unsupported feature"};
// The input ended before the length the upload was created with.
inline const base::Error ErrInputEnded{"input ended before the upload's length"};
// Every transfer attempt failed.
inline const base::Error ErrAttemptsExhausted{"exhausted tus upload attempts"};

// The status of a reply the tus client refused, as the payload of its error.
struct TusReplyStatus {
  int status = 0;
};

// "<kind>: HTTP <status>: <first 256 bytes of the body>" ("<no body>" when
// empty), matching `kind` and carrying the status.
base::Error tusStatusError(const base::Error& kind, int status, std::string_view body);

// A reply (HEAD or PATCH, answered `status`) whose Upload-Offset lies past
// the upload's end: taken as it is, it would pass for a finished upload.
// "unexpected HTTP response code: HTTP <status>: Upload-Offset <offset>
// past the upload's end at <end>".
base::Error offsetPastTheEnd(int status, int64_t offset, int64_t end);

// An upload that the service already receives for the same artifact.
bool IsActiveUploadConflictError(const std::optional<base::Error>& err);

// The upload is not (or no longer) on the service.
bool isUploadMissingError(const base::Error& err);
// A reply that says "not now" rather than "no": a time-out (408), too many
// requests (429), or a server or gateway in trouble (500, 502, 503, 504).
// The same request may well succeed a little later.
bool isTransientStatusError(const base::Error& err);
// For an unexpected status, the service's own words: the text after the last
// ":", trimmed. Every other error is returned unchanged.
// An unexpected status whose reply had no body keeps its whole text.
base::Error extractUnexpectedTusError(const base::Error& err);
// Interruptions the worker loop will retry: cancellation, deadlines (also
// when they arrive only as text) and an upload already active.
bool isExpectedTusUploadInterruption(const std::optional<base::Error>& err);
// The error text trimmed, "interrupted" when empty, cut to 160 bytes + "...".
std::string summarizeTusError(const std::optional<base::Error>& err);

}  // namespace storage
