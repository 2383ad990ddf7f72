// Errors of the sync API: a refusal reported in the reply envelope.
//
// Every envelope error matches ErrAPI, so a caller asks "did the API refuse
// this?" with base::is(err, ErrAPI). A refused token additionally matches
// ErrZentrisyncAuth. The server's words travel verbatim: callers read the
// payloads (as<APIError>, as<ZentrisyncAuthError>) or search the text. An
// auth error carries only its own payload, so asking it for an APIError
// payload finds none.
#pragma once

#include <string>

#include "base/error.h"

namespace iaping {

inline const base::Error ErrAPI{"iapi error"};
inline const base::Error ErrZentrisyncAuth{"zentrisync auth error"};

// The server's envelope text for a refused token, compared exactly.
inline constexpr std::string_view kTokenAuthenticationFailed = "token authentication failed";

struct APIError {
  std::string Message{};
};

struct ZentrisyncAuthError {
  APIError API{};
};

// "iapi error: <message>", matching ErrAPI, with an APIError payload.
base::Error makeAPIError(std::string message);

// "zentrisync auth error: <message>", matching ErrZentrisyncAuth and ErrAPI,
// with a ZentrisyncAuthError payload.
base::Error makeZentrisyncAuthError(std::string message);

// The error an envelope's error text stands for.
base::Error errorFromEnvelopeText(std::string message);

}  // namespace iaping
