// Hands work to the GTK thread from any thread. Tasks run in the order
// they were posted, from the default main context. Once closed (on the GTK
// thread, before the window goes) tasks are refused, and those still queued
// are dropped unrun, so no task can touch a widget that is gone.
#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace shell::gtk {

class UiDispatcher {
 public:
  // On the GTK thread, which it takes to be the interface thread.
  UiDispatcher();
  ~UiDispatcher();
  UiDispatcher(const UiDispatcher&) = delete;
  UiDispatcher& operator=(const UiDispatcher&) = delete;

  // False, and the task is dropped, once closed.
  bool post(std::function<void()> task);
  // On the GTK thread.
  void close();

  bool onUiThread() const { return std::this_thread::get_id() == uiThread_; }

 private:
  static gboolean drain(gpointer self);

  const std::thread::id uiThread_;
  std::mutex mu_;
  std::deque<std::function<void()>> tasks_;
  guint source_ = 0;
  bool closed_ = false;
};

using UiDispatcherPtr = std::shared_ptr<UiDispatcher>;

}  // namespace shell::gtk
