#include "bridge/worker_pool.h"

#include <thread>

namespace zantor {

TaskThreads::~TaskThreads() {
  std::unique_lock lock(state_->mutex);
  state_->idle.wait_for(lock, kGrace, [this] { return state_->running == 0; });
}

bool TaskThreads::tryRun(std::function<void()> task) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->running >= cap_) return false;
    ++state_->running;
  }
  try {
    std::thread([state = state_, task = std::move(task)] {
      try {
        task();
      } catch (...) {
      }
      std::lock_guard lock(state->mutex);
      --state->running;
      state->idle.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    std::lock_guard lock(state_->mutex);
    --state_->running;
    return false;
  }
  return true;
}

unsigned TaskThreads::running() const {
  std::lock_guard lock(state_->mutex);
  return state_->running;
}

}  // namespace zantor
