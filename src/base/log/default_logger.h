// The process's logger, for code that was given none. Until a program
// installs its own it writes text lines to standard error at info and up.
// Reading and replacing it are safe from any thread.
#pragma once

#include <initializer_list>
#include <source_location>
#include <string_view>

#include "base/log/logger.h"

namespace base::log {

Logger defaultLogger();

// Loggers taken from the default before keep the handler they were given.
void setDefaultLogger(Logger logger);

void debug(std::string_view message, std::initializer_list<Attr> attrs = {},
           std::source_location source = std::source_location::current());
void info(std::string_view message, std::initializer_list<Attr> attrs = {},
          std::source_location source = std::source_location::current());
void warn(std::string_view message, std::initializer_list<Attr> attrs = {},
          std::source_location source = std::source_location::current());
void error(std::string_view message, std::initializer_list<Attr> attrs = {},
           std::source_location source = std::source_location::current());

}  // namespace base::log
