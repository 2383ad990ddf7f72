// The built-in addresses of the platform's services, the defaults of the
// server settings. Tests and other deployments override them in the
// settings.
#pragma once

#include <string_view>

namespace desktopapp {

inline constexpr std::string_view kDefaultIAPIServer = "https://api.zentri.tv/api/v1/";
inline constexpr std::string_view kDefaultTusServer = "https://vessor.zentri.tv/uploads/";
inline constexpr std::string_view kDefaultVessorServer = "https://vessor.zentri.tv/";
inline constexpr std::string_view kDefaultZentriSDKServer = "https://api.zentri.tv/corvel/proxy/";

}  // namespace desktopapp
