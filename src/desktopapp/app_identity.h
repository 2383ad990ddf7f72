// Names that identify this program to the desktop and to its other
// editions, the same in every build and version.
#pragma once

#include <string_view>

namespace desktopapp {

// Names the single-instance lock, and the folder in which the earlier
// edition kept its preferences.
inline constexpr std::string_view kInstanceIdentifier = "tv.zentri.zentrisync";

// The program's desktop entry: the file the URL scheme is registered
// through, and the application the desktop shows for the window.
inline constexpr std::string_view kDesktopEntryId = "zentrisync-desktop.desktop";

inline constexpr std::string_view kUrlScheme = "zentri";

}  // namespace desktopapp
