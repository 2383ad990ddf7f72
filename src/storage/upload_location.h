// Addresses of uploads on the tus endpoint: the endpoint itself, locations
// the service returns (absolute or relative), and the upload ids the engine
// stores and hands back to resume.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace storage {

// Parses an absolute http or https address; the normalised text.
[[nodiscard]] base::Result<std::string> parseEndpoint(std::string_view endpoint);

// A location the service sent, resolved against the endpoint by the usual
// URL reference rules.
[[nodiscard]] base::Result<std::string> resolveLocation(std::string_view endpoint, std::string_view location);

// The address of an upload the caller knows: an absolute address as it is,
// a path from the root as a reference, and a bare upload id as a member of
// the endpoint's collection, whether or not the endpoint ends in "/". An id
// is checked and percent-encoded before it becomes part of the address.
[[nodiscard]] base::Result<std::string> knownUploadAddress(std::string_view endpoint, std::string_view known);

// The upload id of a location: the last element of its path (trailing
// separators ignored, "/" and "\" both separating, "." for an empty path),
// percent-decoded.
[[nodiscard]] base::Result<std::string> uploadIDFromLocation(std::string_view location);

// Ids are short texts of letters, digits and "-._~+=@"; never "." or "..".
[[nodiscard]] base::Status checkUploadID(std::string_view id);

}  // namespace storage
