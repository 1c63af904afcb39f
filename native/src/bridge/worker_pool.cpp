/*
 * Runs tasks off the calling thread in two ways. One counts detached threads against a cap and
 * refuses a task once it is reached. The other queues tasks for workers that are joined at the
 * end.
 */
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
    // The thread holds its own reference to the state, so a task that outlasts the destructor's
    // grace time can still lower the count.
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

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    if (threads_.size() < size_ && tasks_.size() > 0) threads_.emplace_back([this] { loop(); });
  }
  wake_.notify_one();
}

void WorkerPool::loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      // The wait ended with nothing queued, so the pool is stopping; tasks still queued at that
      // point run first.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace zantor
