#pragma once
// Threads for commands that must not block the main thread: one thread per task, up to a
// cap, so a quick task never waits behind slow ones.
#include <condition_variable>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace zantor {

class TaskThreads {
 public:
  explicit TaskThreads(unsigned cap) : cap_(cap), state_(std::make_shared<State>()) {}
  // Waits up to the grace time for running tasks to end (the caller asked them to stop
  // first); tasks that still run then are left to finish on their own.
  ~TaskThreads();
  TaskThreads(const TaskThreads&) = delete;
  TaskThreads& operator=(const TaskThreads&) = delete;

  // Starts the task on a thread of its own; false (and nothing started) when cap tasks run.
  bool tryRun(std::function<void()> task);
  unsigned running() const;

  static constexpr std::chrono::milliseconds kGrace{1500};

 private:
  struct State {
    mutable std::mutex mutex;
    std::condition_variable idle;
    unsigned running = 0;
  };
  unsigned cap_;
  std::shared_ptr<State> state_;
};

}  // namespace zantor
