// The page bridge: takes the page's calls as text, runs each on a worker
// (never on the thread that delivered it, which may be the interface
// thread), and hands the answer text back on that worker.
//
// A call is {"name": "<qualified operation>", "args": [...]}; its answer is
// {"ok": true, "value": ...} ("value" left out when the operation has none
// to give) or {"ok": false, "error": "<text>"}.
//
// Calls that arrive before `open` wait; after `close` every call is refused.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/log/logger.h"
#include "shell/method_table.h"
#include "shell/worker_pool.h"

namespace shell {

inline constexpr std::string_view kShuttingDownText = "the application is shutting down";

// The bound objects' operations under their qualified names.
MethodTable qualifiedTable(std::vector<BoundObject> objects);

std::string encodeReply(const base::Result<Json>& outcome);

class Bridge {
 public:
  using Reply = std::function<void(std::string reply)>;

  Bridge(MethodTable table, size_t maxWorkers, base::log::Logger logger);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // `reply` is called exactly once: on a worker, or at once on this thread
  // when the call is refused.
  void handle(std::string request, Reply reply);

  // Lets the waiting calls and every later one run.
  void open();
  // Refuses waiting and later calls; running ones go on.
  void close();
  // After `close`: waits for the running calls and joins the workers.
  void drain();

  // Qualified names of every operation, in byte order.
  std::vector<std::string> operationNames() const { return table_.names(); }

 private:
  enum class State { waiting, open, closed };
  struct Call {
    std::string request;
    Reply reply;
  };

  void start(Call call);
  void run(Call& call) const;
  base::Result<Json> dispatch(std::string_view request) const;

  const MethodTable table_;
  const base::log::Logger logger_;
  WorkerPool pool_;
  std::mutex mu_;
  State state_ = State::waiting;
  std::vector<Call> waiting_;
};

}  // namespace shell
