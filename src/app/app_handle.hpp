// What command bodies may do with the running application: send an event to its pages, hand
// work back to the event loop's thread and ask it to end. Copies are cheap and may travel to
// other threads.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace velko::app {

class AppHandle {
 public:
  class Backend {
   public:
    virtual ~Backend() = default;
    // Main thread only. False when the event could not be delivered.
    virtual bool emit(const std::string& event, const std::string& payload_json) = 0;
    // Any thread. The event loop carries the exit out; false when it can no longer be reached.
    virtual bool request_exit(int exit_code) = 0;
    // Any thread. Queues `task` to run on the event loop's thread after what is already waiting
    // there, never inline, so work done elsewhere can answer a page. False when the loop can no
    // longer be reached; the task is then destroyed unrun.
    virtual bool post_to_main_thread(std::function<void()> task) = 0;
  };

  explicit AppHandle(std::shared_ptr<Backend> backend) : backend_(std::move(backend)) {}

  bool emit(const std::string& event, const std::string& payload_json) const {
    return backend_->emit(event, payload_json);
  }
  bool request_exit(int exit_code) const { return backend_->request_exit(exit_code); }
  bool post_to_main_thread(std::function<void()> task) const { return backend_->post_to_main_thread(std::move(task)); }

 private:
  std::shared_ptr<Backend> backend_;
};

}  // namespace velko::app
