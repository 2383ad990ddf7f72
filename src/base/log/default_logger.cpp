/*
 * Keeps one Logger in a mutex-guarded slot made on first use. The level functions take a copy
 * through defaultLogger and log through that copy, so the mutex is held only while copying and not
 * while a record is written. setDefaultLogger swaps the slot's logger under the same mutex.
 */
#include "base/log/default_logger.h"

#include <mutex>
#include <utility>

#include "base/log/file_writer.h"
#include "base/log/text_handler.h"

namespace base::log {
namespace {

struct DefaultSlot {
  std::mutex mu;
  Logger logger;
};

// C++ initializes a function's static once even when threads race to the first call, so they all
// get the same slot.
DefaultSlot& slot() {
  // Never destroyed: threads may still log while statics are torn down.
  static auto* s = new DefaultSlot{
      .mu = {},
      .logger = Logger(std::make_shared<TextHandler>(FileWriter::standardError(), Level::info)),
  };
  return *s;
}

}  // namespace

Logger defaultLogger() {
  DefaultSlot& s = slot();
  std::lock_guard lock(s.mu);
  return s.logger;
}

void setDefaultLogger(Logger logger) {
  DefaultSlot& s = slot();
  {
    std::lock_guard lock(s.mu);
    // The parameter now holds the previous logger and keeps it alive past the inner block.
    std::swap(s.logger, logger);
  }
  // The old handler is released here, outside the lock.
}

void debug(std::string_view message, std::initializer_list<Attr> attrs, std::source_location source) {
  defaultLogger().log(Level::debug, message, attrs, source);
}

void info(std::string_view message, std::initializer_list<Attr> attrs, std::source_location source) {
  defaultLogger().log(Level::info, message, attrs, source);
}

void warn(std::string_view message, std::initializer_list<Attr> attrs, std::source_location source) {
  defaultLogger().log(Level::warn, message, attrs, source);
}

void error(std::string_view message, std::initializer_list<Attr> attrs, std::source_location source) {
  defaultLogger().log(Level::error, message, attrs, source);
}

}  // namespace base::log
