#include "main/speech_queue.hpp"

#include <system_error>
#include <utility>
#include <vector>

namespace velko::shell {

SpeechQueue::~SpeechQueue() {
  abandon();
  if (thread_.joinable()) thread_.join();
}

bool SpeechQueue::post(Task task) {
  std::vector<Task> skipped;
  {
    std::unique_lock lock(mutex_);
    if (stopping_) return false;
    if (task.cancels_speech) {
      for (auto it = tasks_.begin(); it != tasks_.end();) {
        if (it->cancels_speech) {
          skipped.push_back(std::move(*it));
          it = tasks_.erase(it);
        } else {
          ++it;
        }
      }
    }
    if (tasks_.size() >= kMaxWaiting) {
      lock.unlock();
      for (Task& pointless : skipped) pointless.skip();
      return false;
    }
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { run(); });
      } catch (const std::system_error&) {
        lock.unlock();
        for (Task& pointless : skipped) pointless.skip();
        task.run();
        return true;
      }
    }
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
  // Answered in the order they were posted, after the lock is released.
  for (Task& pointless : skipped) pointless.skip();
  return true;
}

void SpeechQueue::abandon() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(tasks_);
  }
  wake_.notify_one();
  // Released here, not under the lock.
  dropped.clear();
}

std::size_t SpeechQueue::waiting() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

void SpeechQueue::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    if (tasks_.empty()) return;
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    try {
      task.run();
    } catch (...) {
      // A task answers its own failures; one that throws must not end the others.
    }
    task = Task{};  // whatever it holds is released here, not under the lock
    lock.lock();
  }
}

}  // namespace velko::shell
