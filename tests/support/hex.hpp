// UTF-16 text as hexadecimal code units, the form in which the Windows test children report the
// arguments they were given, so that nothing in them needs escaping.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace velko::test {

// Four lowercase digits per code unit; "-" for the empty text, so an empty argument is still a
// word on the report's line.
inline std::string hex_units(std::wstring_view text) {
  std::string hex;
  char unit[8];
  for (const wchar_t c : text) {
    std::snprintf(unit, sizeof unit, "%04x", static_cast<unsigned>(c));
    hex += unit;
  }
  return hex.empty() ? "-" : hex;
}

}  // namespace velko::test
