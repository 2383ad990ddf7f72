#include "shell/gtk/ui_dispatcher.h"

#include <cassert>

namespace shell::gtk {

UiDispatcher::UiDispatcher() : uiThread_(std::this_thread::get_id()) {}

UiDispatcher::~UiDispatcher() { close(); }

bool UiDispatcher::post(std::function<void()> task) {
  std::lock_guard lock(mu_);
  if (closed_) return false;
  tasks_.push_back(std::move(task));
  // Added under the lock, so that `close` always knows the source to remove.
  if (source_ == 0) source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &UiDispatcher::drain, this, nullptr);
  return true;
}

void UiDispatcher::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    assert(onUiThread());
    closed_ = true;
    if (source_ != 0) g_source_remove(source_);
    source_ = 0;
    dropped.swap(tasks_);
  }
}

gboolean UiDispatcher::drain(gpointer self) {
  auto* dispatcher = static_cast<UiDispatcher*>(self);
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(dispatcher->mu_);
    dispatcher->source_ = 0;
    tasks.swap(dispatcher->tasks_);
  }
  // A task may close the dispatcher; the rest of the batch then stays unrun.
  while (!tasks.empty()) {
    {
      std::lock_guard lock(dispatcher->mu_);
      if (dispatcher->closed_) break;
    }
    std::function<void()> task = std::move(tasks.front());
    tasks.pop_front();
    task();
  }
  return G_SOURCE_REMOVE;
}

}  // namespace shell::gtk
