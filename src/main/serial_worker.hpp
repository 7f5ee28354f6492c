// One thread that runs tasks one after another in the order they were given, so work that waits
// for outside programs keeps its order without holding up the event loop.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace velko::shell {

class SerialWorker {
 public:
  SerialWorker() = default;
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;
  // Runs what was given before, then ends the thread.
  ~SerialWorker();

  // Queues `task` behind the tasks given before. The thread starts with the first task; when it
  // cannot be started, the task runs on the calling thread instead (nothing can be queued then).
  void post(std::function<void()> task);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace velko::shell
