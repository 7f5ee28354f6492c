// A webview as the host's core sees it, with no window behind it: an address and a label the
// test sets, and the events the core delivers, recorded and handed to whatever the test has
// standing in for the page.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/command_channel.hpp"

namespace velko::test {

class FakeWebview : public host::WebviewPort {
 public:
  // The webview's label, which is also its window's.
  std::string label_text = "main";
  // What the webview has committed.
  std::string url = "https://panel.velko.ir/app/voting?standalone=1";
  // Every event delivered, in order.
  std::vector<std::string> delivered;
  // Called with each event after it is recorded, as a backend hands it to the page.
  std::function<void(const std::string&)> on_event;

  std::string_view label() const override { return label_text; }
  std::string_view window_label() const override { return label_text; }
  std::string current_url() const override { return url; }
  std::string window_title() const override { return "title"; }
  bool window_is_maximized() const override { return true; }
  std::pair<int, int> window_inner_size() const override { return {1280, 800}; }
  void deliver_event(const std::string& event_json) override {
    delivered.push_back(event_json);
    if (on_event) on_event(event_json);
  }
};

}  // namespace velko::test
