#pragma once
// Threads for commands that must not block the main thread: one thread per task, up to a
// cap, so a quick task never waits behind slow ones.
#include <condition_variable>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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

// A pool of worker threads, started on first use, running posted tasks in their order (with
// one thread: one after another); the tasks still queued run before it is destroyed.
class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads = 1) : size_(threads) {}
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> task);

 private:
  void loop();
  unsigned size_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

}  // namespace zantor
