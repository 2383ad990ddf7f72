// The failures of the HTTP client, told apart with base::is and base::as.
//
// A cancelled or expired Context comes back as the context's own error
// (base::ErrCanceled, base::ErrDeadlineExceeded) behind the request's
// description. An HTTP status is never an error of the client itself: the
// caller decides, and statusError makes one that carries the code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace http {

// The peer could not be reached or the transfer broke off: refused or reset
// connections, name resolution, TLS, time-outs. Carries a NetworkFailure.
// The text says it in the usual words first, then in the transport's own:
// "GET http://h/x: connection refused (Failed to connect to h port 80 ...)";
// the words are "no such host", "i/o timeout", "connection refused",
// "connection reset by peer" (or another errno text), "unexpected EOF" and
// "EOF" (nothing came back).
inline const base::Error ErrNetwork{"network failure"};
// The response body passed the client's size cap.
inline const base::Error ErrBodyTooLarge{"response body too large"};
// The redirect limit was reached.
inline const base::Error ErrTooManyRedirects{"too many redirects"};
// The request itself is malformed: bad method, URL or header field.
inline const base::Error ErrInvalidRequest{"invalid request"};
// A request body that cannot be produced a second time.
inline const base::Error ErrBodyNotRewindable{"request body cannot be sent again"};
// Identity of the errors made by statusError.
inline const base::Error ErrStatus{"unexpected HTTP status"};

struct NetworkFailure {
  // The client's own time-outs ended it (whole request, connect, low speed).
  bool timedOut = false;
  // The transport's code, for diagnostics only.
  int transportCode = 0;
};

struct StatusCode {
  int code = 0;
};

// "<text>" (by default "unexpected HTTP status <code>"), matching ErrStatus
// and carrying the code for base::as<StatusCode>.
base::Error statusError(int code, std::string text = {});

// The status code carried anywhere in the chain, if any.
std::optional<int> statusCodeOf(const base::Error& err);

// A network-level failure (ErrNetwork) anywhere in the chain.
bool isNetworkFailure(const base::Error& err);
// A network-level failure that ended because a time-out of the client ran out.
bool isNetworkTimeout(const base::Error& err);

// "METHOD address" for error texts, without user information, query or
// fragment, which may carry credentials.
std::string describeRequest(std::string_view method, std::string_view url);

}  // namespace http
