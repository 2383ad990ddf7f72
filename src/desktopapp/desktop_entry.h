// Desktop entry files (the freedesktop.org format of ".desktop" files): the
// quoting of an Exec argument.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace desktopapp {

// `argument` as one quoted argument of an Exec value, as written in the
// file: in double quotes, with '"', '`', '$' and '\' escaped by a backslash
// for the quoting and every backslash doubled again for the string value,
// and '%' written "%%" so it is no field code. Text that a desktop entry
// cannot hold (line breaks and other controls, bytes that are not UTF-8)
// is refused.
[[nodiscard]] base::Result<std::string> quoteDesktopEntryArgument(std::string_view argument);

}  // namespace desktopapp
