// The speech calls, one after another on a thread of their own, in the order they came: they
// wait for outside programs (the probe and the cancel), which can take seconds or hang, and the
// event loop must not wait with them. What waits is bounded, and a call that a later one makes
// pointless is answered at once instead of waiting its turn.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace velko::shell {

class SpeechQueue {
 public:
  // Calls that may wait behind the one that runs. Every speak and stop begins by cancelling all
  // speech, so at most one of them ever waits; the rest is room for the availability probes.
  static constexpr std::size_t kMaxWaiting = 8;

  struct Task {
    // A speak or a stop: a later speak or stop cancels whatever this one would start.
    bool cancels_speech = false;
    // Runs on the queue's thread.
    std::function<void()> run;
    // Runs instead, on the thread that posts the later task, when that task makes this one
    // pointless.
    std::function<void()> skip;
  };

  SpeechQueue() = default;
  SpeechQueue(const SpeechQueue&) = delete;
  SpeechQueue& operator=(const SpeechQueue&) = delete;
  // Drops what waits and ends the thread once the running task is done.
  ~SpeechQueue();

  // Queues `task` behind the tasks given before; a speak or a stop first skips the speaks and
  // stops that wait. False, with nothing queued, when kMaxWaiting tasks wait already or the
  // queue was abandoned. The thread starts with the first task; when it cannot be started, the
  // task runs on the calling thread instead.
  bool post(Task task);

  // For a program about to end: nothing waiting is run or answered, and nothing is queued from
  // now on. The running task is left to its end, which the caller brings about.
  void abandon();

  std::size_t waiting() const;

 private:
  void run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace velko::shell
