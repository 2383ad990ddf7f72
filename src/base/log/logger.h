// The structured logger: a message plus key/value attributes at a level.
//
//   logger.info("downloader initialized", {{"ytdlp_binary", path}, {"work_dir", dir}});
//   Logger worker = logger.with({{"worker_id", id}});
//   worker.warn("failed to increment retry count", {{"video_id", videoId}, {"err", err}});
//
// The level is checked first: a disabled record reads no clock, resolves no
// lazy value and formats nothing. The calling place is captured for the
// "source" of text lines. A Logger is a cheap, immutable handle on a
// handler, safe to copy and to use from any thread.
//
// Tokens and other secrets are never logged whole: pass them through
// base::maskToken first.
#pragma once

#include <initializer_list>
#include <source_location>
#include <span>
#include <string_view>

#include "base/log/handler.h"
#include "base/log/level.h"
#include "base/log/value.h"

namespace base::log {

class Logger {
 public:
  // A logger that writes nothing.
  Logger() = default;
  explicit Logger(HandlerPtr handler) : handler_(std::move(handler)) {}

  void debug(std::string_view message, std::initializer_list<Attr> attrs = {},
             std::source_location source = std::source_location::current()) const {
    log(Level::debug, message, attrs, source);
  }
  void info(std::string_view message, std::initializer_list<Attr> attrs = {},
            std::source_location source = std::source_location::current()) const {
    log(Level::info, message, attrs, source);
  }
  void warn(std::string_view message, std::initializer_list<Attr> attrs = {},
            std::source_location source = std::source_location::current()) const {
    log(Level::warn, message, attrs, source);
  }
  void error(std::string_view message, std::initializer_list<Attr> attrs = {},
             std::source_location source = std::source_location::current()) const {
    log(Level::error, message, attrs, source);
  }

  void log(Level level, std::string_view message, std::initializer_list<Attr> attrs = {},
           std::source_location source = std::source_location::current()) const {
    log(level, message, std::span<const Attr>(attrs.begin(), attrs.size()), source);
  }
  // For attributes gathered at run time.
  void log(Level level, std::string_view message, std::span<const Attr> attrs,
           std::source_location source = std::source_location::current()) const;

  bool enabled(Level level) const { return handler_ && handler_->enabled(level); }

  // A logger that adds `attrs` to every record, before the record's own.
  [[nodiscard]] Logger with(std::initializer_list<Attr> attrs) const {
    return with(std::span<const Attr>(attrs.begin(), attrs.size()));
  }
  [[nodiscard]] Logger with(std::span<const Attr> attrs) const;

  // A logger that puts the attributes added after this under `name`.
  [[nodiscard]] Logger withGroup(std::string_view name) const;

  // Null for a logger that writes nothing.
  const HandlerPtr& handler() const { return handler_; }

 private:
  HandlerPtr handler_;
};

}  // namespace base::log
