// The user's "mimeapps.list": which desktop entry opens which kind of file
// or address by default. Edited in place, keeping every line we do not own.
#pragma once

#include <string>
#include <string_view>

namespace desktopapp {

// The desktop entry named as the default for `type` under
// [Default Applications] (the first of a list), or empty.
std::string defaultApplicationFor(std::string_view mimeappsText, std::string_view type);

// The text with `type` mapped to `entryId` as the only default; the section
// is added when missing.
std::string withDefaultApplication(std::string_view mimeappsText, std::string_view type,
                                   std::string_view entryId);

}  // namespace desktopapp
