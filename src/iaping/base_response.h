// The reply envelope of every sync API call: {"success", "error", "data"}.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "base/json_members.h"
#include "iaping/api_error.h"

namespace iaping {

inline const base::Error ErrRequestFailed{"request failed"};

template <typename T>
struct BaseResponse {
  bool Success = false;
  // Absent when the member is missing or null; present, maybe empty, else.
  std::optional<std::string> Error{};
  T Data{};

  bool IsSuccess() const { return Success && !Error.has_value(); }

  // The refusal the envelope reports: an auth error for the exact token
  // refusal text, an API error for any other text, "request failed" when
  // the server said no without saying why.
  [[nodiscard]] base::Status GetError() const {
    if (Error.has_value()) return base::fail(errorFromEnvelopeText(*Error));
    if (Success) return base::ok();
    return base::fail(ErrRequestFailed);
  }

  [[nodiscard]] base::Result<T> GetData() const {
    if (auto status = GetError(); !status) return base::fail(status.error());
    return Data;
  }
};

template <typename T>
void from_json(const base::Json& json, BaseResponse<T>& response) {
  if (!base::expectObject(json)) return;
  base::readMember(json, "success", response.Success);
  base::readMember(json, "error", response.Error);
  base::readMember(json, "data", response.Data);
}

template <typename T>
void to_json(base::Json& json, const BaseResponse<T>& response) {
  json = base::Json::object();
  json["success"] = response.Success;
  json["error"] = response.Error.has_value() ? base::Json(*response.Error) : base::Json(nullptr);
  json["data"] = response.Data;
}

}  // namespace iaping
