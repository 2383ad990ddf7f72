// The loopback shell's events: every connected page holds a stream that
// receives each event as a server-sent event line. A page that falls too
// far behind loses its stream (its EventSource connects again).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace shell::loopback {

class EventStream {
 public:
  explicit EventStream(size_t limit) : limit_(limit) {}

  struct Next {
    // Empty when the wait timed out.
    std::optional<std::string> text;
    bool closed = false;
  };
  // The next text to send, waiting at most `timeout`.
  Next next(std::chrono::milliseconds timeout);

  void push(const std::string& text);
  void close();

 private:
  const size_t limit_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::string> queue_;
  bool closed_ = false;
};

class EventStreams {
 public:
  explicit EventStreams(size_t limitPerStream = 1024) : limit_(limitPerStream) {}

  // A stream for one page; closed at once when all are closed already.
  std::shared_ptr<EventStream> connect();
  void disconnect(const std::shared_ptr<EventStream>& stream);

  // Hands the event to every connected stream.
  void publish(const std::string& event, const std::optional<nlohmann::json>& payload);

  void closeAll();

 private:
  const size_t limit_;
  std::mutex mu_;
  std::vector<std::shared_ptr<EventStream>> streams_;
  bool closed_ = false;
};

// The server-sent event block for one event.
std::string eventText(const std::string& event, const std::optional<nlohmann::json>& payload);

}  // namespace shell::loopback
