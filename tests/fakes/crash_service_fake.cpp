/*
 * Answers envelope posts through a fake HTTP server and reads the events back out of that server's
 * request log. Nothing is kept on arrival: events() puts the logged requests through the same key
 * check and the same parser as accept(), so an event is listed whatever answer its request was
 * given.
 */
#include "fakes/crash_service_fake.h"

#include <optional>

namespace fakes {
namespace {

std::string envelopePath() { return std::string("/api/") + CrashServiceFake::kProject + "/envelope/"; }

// The key may stand anywhere in the header, since the other fields around it are not looked at.
bool authorised(const RecordedRequest& request) {
  auto auth = request.header("X-Sentry-Auth");
  return auth && auth->find(std::string("sentry_key=") + CrashServiceFake::kPublicKey) != std::string::npos;
}

// The event item of an envelope: header line, item header line, payload of
// the stated length.
std::optional<nlohmann::json> eventOf(const std::string& body) {
  size_t first = body.find('\n');
  if (first == std::string::npos) return std::nullopt;
  size_t second = body.find('\n', first + 1);
  if (second == std::string::npos) return std::nullopt;
  // The last argument turns a parse error into a discarded value instead of an exception; that
  // value is not an object, so bad JSON ends as nullopt.
  auto item = nlohmann::json::parse(body.substr(first + 1, second - first - 1), nullptr, false);
  if (!item.is_object() || item.value("type", "") != "event") return std::nullopt;
  // An item without a length gets 0, so its payload is an empty text, which does not parse, and
  // the envelope is rejected.
  size_t length = item.value("length", size_t{0});
  auto event = nlohmann::json::parse(body.substr(second + 1, length), nullptr, false);
  if (!event.is_object()) return std::nullopt;
  return event;
}

Reply accept(const RecordedRequest& request) {
  if (!authorised(request)) return Reply{.status = 401, .body = R"({"detail":"missing authorization"})"};
  auto event = eventOf(request.body);
  if (!event) return Reply{.status = 400, .body = R"({"detail":"invalid envelope"})"};
  nlohmann::json answer{{"id", event->value("event_id", "")}};
  return Reply{.status = 200, .headers = {{"Content-Type", "application/json"}}, .body = answer.dump()};
}

}  // namespace

CrashServiceFake::CrashServiceFake() { http_.on("POST", envelopePath(), accept); }

std::string CrashServiceFake::dsn() const {
  return "http://" + std::string(kPublicKey) + "@127.0.0.1:" + std::to_string(http_.port()) + "/" + kProject;
}

std::vector<nlohmann::json> CrashServiceFake::events() const {
  std::vector<nlohmann::json> out;
  for (const RecordedRequest& request : http_.requests()) {
    if (request.path != envelopePath() || !authorised(request)) continue;
    if (auto event = eventOf(request.body)) out.push_back(std::move(*event));
  }
  return out;
}

void CrashServiceFake::answerWith(Reply reply) { http_.on("POST", envelopePath(), std::move(reply)); }

}  // namespace fakes
