/*
 * Fans each published event out to one bounded queue per connected page. publish formats the text
 * once and pushes it to the streams, and the thread serving a page takes it out with next. publish
 * and closeAll work on a list taken under the set's lock, so pushing holds up neither connect nor
 * disconnect.
 */
#include "shell/loopback/event_streams.h"

#include <algorithm>

namespace shell::loopback {

EventStream::Next EventStream::next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  wake_.wait_for(lock, timeout, [this] { return closed_ || !queue_.empty(); });
  if (!queue_.empty()) {
    Next next{std::move(queue_.front()), false};
    queue_.pop_front();
    return next;
  }
  // Reached only with an empty queue, so texts queued before close still go out first; closed_
  // tells the end from a timeout.
  return Next{std::nullopt, closed_};
}

void EventStream::push(const std::string& text) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    // With a limit of 4, the fifth unread text drops the whole backlog and closes the stream, so a
    // reader never gets later events after a gap.
    if (queue_.size() >= limit_) {
      queue_.clear();
      closed_ = true;
    } else {
      queue_.push_back(text);
    }
  }
  wake_.notify_all();
}

void EventStream::close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  wake_.notify_all();
}

std::shared_ptr<EventStream> EventStreams::connect() {
  auto stream = std::make_shared<EventStream>(limit_);
  std::lock_guard lock(mu_);
  // Checked under the lock closeAll takes, so a late stream cannot stay open.
  if (closed_) {
    stream->close();
  } else {
    streams_.push_back(stream);
  }
  return stream;
}

void EventStreams::disconnect(const std::shared_ptr<EventStream>& stream) {
  std::lock_guard lock(mu_);
  streams_.erase(std::remove(streams_.begin(), streams_.end(), stream), streams_.end());
}

void EventStreams::publish(const std::string& event, const std::optional<nlohmann::json>& payload) {
  std::vector<std::shared_ptr<EventStream>> streams;
  {
    std::lock_guard lock(mu_);
    streams = streams_;
  }
  if (streams.empty()) return;
  const std::string text = eventText(event, payload);
  for (const auto& stream : streams) stream->push(text);
}

void EventStreams::closeAll() {
  std::vector<std::shared_ptr<EventStream>> streams;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    streams.swap(streams_);
  }
  for (const auto& stream : streams) stream->close();
}

std::string eventText(const std::string& event, const std::optional<nlohmann::json>& payload) {
  nlohmann::json message{{"name", event}};
  // No payload leaves the key out, while a JSON null is sent as null.
  if (payload) message["payload"] = *payload;
  return "data: " + message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n\n";
}

}  // namespace shell::loopback
