// A running application as the command bodies see it, with a backend that records the events
// and exit requests it is given, and Base64 text for the chunks sent to it; the same on every
// platform.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.hpp"

namespace velko::test {

class RecordingBackend : public app::AppHandle::Backend {
 public:
  struct Event {
    std::string name;
    std::string payload;
  };

  bool emit(const std::string& event, const std::string& payload_json) override {
    std::lock_guard lock(mutex_);
    events_.push_back({event, payload_json});
    return emit_result;
  }
  bool request_exit(int exit_code) override {
    std::lock_guard lock(mutex_);
    exits_.push_back({exit_code, std::chrono::steady_clock::now()});
    changed_.notify_all();
    return exit_result;
  }
  // The update commands answer on the calling thread; nothing here needs the loop.
  bool post_to_main_thread(std::function<void()> task) override {
    task();
    return true;
  }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  struct Exit {
    int code;
    std::chrono::steady_clock::time_point when;
  };
  std::vector<Exit> exits() const {
    std::lock_guard lock(mutex_);
    return exits_;
  }
  // Waits until `count` exit requests have arrived or the timeout passed.
  bool wait_for_exits(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return exits_.size() >= count; });
  }

  bool emit_result = true;
  bool exit_result = true;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Event> events_;
  std::vector<Exit> exits_;
};

struct App {
  std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
  app::AppHandle handle{backend};
};

inline std::string encode_base64(std::string_view bytes) {
  constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned group = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) text.push_back(kDigits[group >> shift & 63]);
  }
  if (i < bytes.size()) {
    unsigned group = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    text.push_back(kDigits[group >> 18 & 63]);
    text.push_back(kDigits[group >> 12 & 63]);
    text.push_back(i + 1 < bytes.size() ? kDigits[group >> 6 & 63] : '=');
    text.push_back('=');
  }
  return text;
}

}  // namespace velko::test
