/*
 * Takes calls as JSON text, runs them on the worker pool and answers with JSON text. A call passes
 * from handle through start to run, which dispatches it through the method table and encodes the
 * outcome. The state, guarded by the mutex, decides whether a call is queued, run or refused. The
 * lock is released before any reply or pool submission, so a reply may call back into the bridge.
 */
#include "shell/bridge.h"

#include <fmt/format.h>

#include <cassert>
#include <exception>

namespace shell {

// A method "Load" of type "Store" in package "app" is entered as "app.Store.Load", the name a
// request must carry.
MethodTable qualifiedTable(std::vector<BoundObject> objects) {
  MethodTable table;
  for (BoundObject& object : objects) {
    assert(!object.package.empty() && !object.type.empty());
    for (const std::string& name : object.methods.names()) {
      table.add(fmt::format("{}.{}.{}", object.package, object.type, name), *object.methods.find(name));
    }
  }
  return table;
}

std::string encodeReply(const base::Result<Json>& outcome) {
  Json reply;
  if (outcome) {
    reply["ok"] = true;
    // A result with nothing to give leaves out "value", so the answer is just {"ok":true}.
    if (!isNothing(*outcome)) reply["value"] = *outcome;
  } else {
    reply["ok"] = false;
    reply["error"] = outcome.error().text();
  }
  // Texts that are not UTF-8 reach the page with replacement characters
  // rather than failing the whole answer.
  return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Bridge::Bridge(MethodTable table, size_t maxWorkers, base::log::Logger logger)
    : table_(std::move(table)), logger_(std::move(logger)), pool_(maxWorkers) {}

Bridge::~Bridge() {
  // close must come first: drain asserts the closed state, and the jobs use this object's members
  // until the workers are joined.
  close();
  drain();
}

void Bridge::handle(std::string request, Reply reply) {
  Call call{std::move(request), std::move(reply)};
  {
    std::lock_guard lock(mu_);
    if (state_ == State::waiting) {
      waiting_.push_back(std::move(call));
      return;
    }
  }
  start(std::move(call));
}

void Bridge::start(Call call) {
  bool refused = false;
  {
    std::lock_guard lock(mu_);
    refused = state_ == State::closed;
  }
  if (!refused) {
    // The job and this function share the call, so that when the pool refuses the job the reply
    // can be taken back and still be answered below.
    auto shared = std::make_shared<Call>(std::move(call));
    if (pool_.submit([this, shared] { run(*shared); })) return;
    call = std::move(*shared);
  }
  call.reply(encodeReply(base::fail(std::string(kShuttingDownText))));
}

void Bridge::open() {
  std::vector<Call> waiting;
  {
    std::lock_guard lock(mu_);
    // Only the first open has an effect, and a closed bridge cannot be opened again.
    if (state_ != State::waiting) return;
    state_ = State::open;
    // Swapped out under the lock and started after it, because start locks the same mutex. A call
    // arriving in between may overtake the waiting ones.
    waiting.swap(waiting_);
  }
  for (Call& call : waiting) start(std::move(call));
}

void Bridge::close() {
  std::vector<Call> waiting;
  {
    std::lock_guard lock(mu_);
    state_ = State::closed;
    waiting.swap(waiting_);
  }
  for (Call& call : waiting) call.reply(encodeReply(base::fail(std::string(kShuttingDownText))));
}

void Bridge::drain() {
  {
    std::lock_guard lock(mu_);
    assert(state_ == State::closed);
  }
  pool_.closeAndJoin();
}

void Bridge::run(Call& call) const {
  std::string answer = encodeReply(dispatch(call.request));
  call.reply(std::move(answer));
}

base::Result<Json> Bridge::dispatch(std::string_view request) const {
  // With exceptions turned off, bad JSON yields a discarded value, which is answered as a
  // malformed call.
  Json parsed = Json::parse(request, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return base::fail("malformed call: not a JSON object");
  auto name = parsed.find("name");
  if (name == parsed.end() || !name->is_string()) return base::fail("malformed call: no operation name");
  const std::string& operation = name->get_ref<const std::string&>();
  const Handler* handler = table_.find(operation);
  if (!handler) return base::fail("unknown operation: " + operation);
  auto args = parsed.find("args");
  const Json noArgs = Json::array();
  // A missing or null "args" counts as an empty list. Other values reach the handler unchecked, so
  // it must judge their shape itself.
  const Json& arguments = args == parsed.end() || args->is_null() ? noArgs : *args;
  // An exception from a handler becomes an error answer; otherwise it would leave the worker's job
  // and the page would never get its reply.
  try {
    return (*handler)(arguments);
  } catch (const std::exception& e) {
    logger_.error("page call failed with an exception", {{"operation", operation}, {"exception", e.what()}});
    return base::fail(fmt::format("{} failed: {}", operation, e.what()));
  } catch (...) {
    logger_.error("page call failed with an exception", {{"operation", operation}});
    return base::fail(fmt::format("{} failed", operation));
  }
}

}  // namespace shell
