// Differential: the installer-name rule against a literal reading of its five steps.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/installer_name.hpp"

namespace {

// Steps 1 to 5, each as plainly as it is written, for the answer text: a name or an error.
std::string reference(std::string_view filename) {
  const std::size_t slash = filename.find_last_of("/\\");
  const std::string_view last = slash == std::string_view::npos ? filename : filename.substr(slash + 1);
  std::string kept;
  for (const char c : last) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    if (letter || digit || c == '-' || c == '.' || c == '_') kept.push_back(c);
  }
  while (!kept.empty() && kept.front() == '.') kept.erase(kept.begin());
  while (!kept.empty() && kept.back() == '.') kept.pop_back();
  if (kept.empty() || kept.size() > 128) return "error: bad installer name";
  std::string folded = kept;
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const std::string_view suffix : {".exe", ".msi", ".appimage", ".deb"}) {
    if (folded.size() >= suffix.size() && folded.compare(folded.size() - suffix.size(), suffix.size(), suffix) == 0) {
      return kept;
    }
  }
  return "error: unsupported installer kind";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view filename(reinterpret_cast<const char*>(data), size);
  const auto actual = velko::update::clean_installer_name(filename);
  const std::string answer = actual ? *actual : "error: " + actual.error();
  if (answer != reference(filename)) std::abort();
  // What the rule keeps names a file in the installer folder and nothing else.
  if (actual && (actual->find_first_of("/\\") != std::string::npos || actual->front() == '.')) std::abort();
  return 0;
}
