// Prints a script as the WebView2 backend installs it in every document: guarded so that only
// the top-level document runs it. The frame-guard test runs the output as JavaScript.
#include <fstream>
#include <iostream>
#include <sstream>

#include "host/webview2/page_channel.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: guard_script <file.js>\n";
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  std::ostringstream text;
  text << file.rdbuf();
  std::cout << velko::host::webview2::guard_top_frame(text.str());
  return 0;
}
